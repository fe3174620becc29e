#include "panodrv/metadata_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using moxel_mtd::MetadataWriter;
using moxel_mtd::MotionBox;

constexpr uint64_t kTime = 133801234567890123ULL;

const std::string kConfigHead =
    "<metadata type=\"c\" time=\"133801234567890123\" system_time=\"133801234567890123\">\n"
    "\t<size>10000,10000</size>\n"
    "\t<system_time_unit>10000</system_time_unit>\n"
    "\t<system_time_epoch>116444736000000000</system_time_epoch>\n";
const std::string kEventsAndEngines =
    "\t<events>\n"
    "\t\t<event name=\"Motion Event 1\">\n"
    "\t\t\t<type>Motion Event</type>\n"
    "\t\t\t<id>30001</id>\n"
    "\t\t\t<zone>0</zone>\n"
    "\t\t</event>\n"
    "\t</events>\n"
    "\t<engines>\n"
    "\t\t<engine name=\"Motion Engine\">\n"
    "\t\t\t<id>20008</id>\n"
    "\t\t</engine>\n"
    "\t</engines>\n";
const std::string kLevelResource =
    "\t\t<resource name=\"MotionLevel\">\n"
    "\t\t\t<id>20008038</id>\n"
    "\t\t\t<owner>20008</owner>\n"
    "\t\t\t<mod>replace</mod>\n"
    "\t\t</resource>\n";
const std::string kBoxResource =
    "\t\t<resource name=\"MotionBoxes\">\n"
    "\t\t\t<id>20008039</id>\n"
    "\t\t\t<owner>20008</owner>\n"
    "\t\t\t<mod>replace</mod>\n"
    "\t\t</resource>\n";

const std::string kDataHead =
    "<metadata type=\"k\" time=\"133801234567890123\" system_time=\"133801234567890123\"><resources>";
const std::string kDataTail = "</resources></metadata>\n";

std::string configDocument(MetadataWriter& writer, uint64_t time = kTime) {
  std::string out = "left over from an earlier document";
  EXPECT_EQ(writer.writeConfigDocument(out, time), 2);
  return out;
}

std::string dataDocument(MetadataWriter& writer, uint64_t time = kTime) {
  std::string out = "left over from an earlier document";
  EXPECT_EQ(writer.writeDataDocument(out, time), 0);
  return out;
}

TEST(MetadataWriter, StartsWithNothingSwitchedOn) {
  MetadataWriter writer(100, 100);
  EXPECT_EQ(writer.timeUnit, 10000u);
  EXPECT_EQ(writer.timeEpoch, 116444736000000000LL);
  EXPECT_EQ(writer.width, 100u);
  EXPECT_EQ(writer.height, 100u);
  EXPECT_FALSE(writer.configurationChanged);
  EXPECT_FALSE(writer.levelChanged);
  EXPECT_FALSE(writer.levelOutput);
  EXPECT_FALSE(writer.boxOutput);
  EXPECT_EQ(writer.level, 0.0);
  EXPECT_TRUE(writer.boxes.empty());
}

// The whole document once as one literal, so the block order is checked independently.
TEST(MetadataWriter, ConfigDocumentWithBothOutputs) {
  MetadataWriter writer(10000, 10000);
  writer.levelOutput = true;
  writer.boxOutput = true;
  EXPECT_EQ(configDocument(writer),
            "<metadata type=\"c\" time=\"133801234567890123\" system_time=\"133801234567890123\">\n"
            "\t<size>10000,10000</size>\n"
            "\t<system_time_unit>10000</system_time_unit>\n"
            "\t<system_time_epoch>116444736000000000</system_time_epoch>\n"
            "\t<events>\n"
            "\t\t<event name=\"Motion Event 1\">\n"
            "\t\t\t<type>Motion Event</type>\n"
            "\t\t\t<id>30001</id>\n"
            "\t\t\t<zone>0</zone>\n"
            "\t\t</event>\n"
            "\t</events>\n"
            "\t<engines>\n"
            "\t\t<engine name=\"Motion Engine\">\n"
            "\t\t\t<id>20008</id>\n"
            "\t\t</engine>\n"
            "\t</engines>\n"
            "\t<resources>\n"
            "\t\t<resource name=\"MotionLevel\">\n"
            "\t\t\t<id>20008038</id>\n"
            "\t\t\t<owner>20008</owner>\n"
            "\t\t\t<mod>replace</mod>\n"
            "\t\t</resource>\n"
            "\t\t<resource name=\"MotionBoxes\">\n"
            "\t\t\t<id>20008039</id>\n"
            "\t\t\t<owner>20008</owner>\n"
            "\t\t\t<mod>replace</mod>\n"
            "\t\t</resource>\n"
            "\t</resources>\n"
            "</metadata>\n");
}

TEST(MetadataWriter, ConfigDocumentCarriesOnlyTheOutputsSwitchedOn) {
  const struct {
    bool level, boxes;
    std::string body;
  } cases[] = {
      {false, false, "\t<resources>\n\t</resources>\n"},
      {true, false, kEventsAndEngines + "\t<resources>\n" + kLevelResource + "\t</resources>\n"},
      {false, true, kEventsAndEngines + "\t<resources>\n" + kBoxResource + "\t</resources>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", boxes " << c.boxes);
    MetadataWriter writer(10000, 10000);
    writer.levelOutput = c.level;
    writer.boxOutput = c.boxes;
    EXPECT_EQ(configDocument(writer), kConfigHead + c.body + "</metadata>\n");
  }
}

TEST(MetadataWriter, ConfigDocumentWritesFullRangeNumbers) {
  MetadataWriter writer(std::numeric_limits<uint32_t>::max(), 0);
  EXPECT_EQ(configDocument(writer, std::numeric_limits<uint64_t>::max()),
            "<metadata type=\"c\" time=\"18446744073709551615\" system_time=\"18446744073709551615\">\n"
            "\t<size>4294967295,0</size>\n"
            "\t<system_time_unit>10000</system_time_unit>\n"
            "\t<system_time_epoch>116444736000000000</system_time_epoch>\n"
            "\t<resources>\n\t</resources>\n</metadata>\n");

  // The fields are written as they stand, the epoch as a signed number.
  writer.timeUnit = 0;
  writer.timeEpoch = std::numeric_limits<int64_t>::min();
  const std::string doc = configDocument(writer, 0);
  EXPECT_NE(doc.find("\t<system_time_unit>0</system_time_unit>\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\t<system_time_epoch>-9223372036854775808</system_time_epoch>\n"), std::string::npos) << doc;
  EXPECT_EQ(doc.rfind("<metadata type=\"c\" time=\"0\" system_time=\"0\">\n", 0), 0u) << doc;
}

TEST(MetadataWriter, EachDocumentClearsOnlyItsOwnFlag) {
  MetadataWriter writer(100, 100);
  writer.configurationChanged = true;
  writer.levelChanged = true;
  configDocument(writer);
  EXPECT_FALSE(writer.configurationChanged);
  EXPECT_TRUE(writer.levelChanged);

  writer.configurationChanged = true;
  dataDocument(writer);
  EXPECT_FALSE(writer.levelChanged);
  EXPECT_TRUE(writer.configurationChanged);
}

TEST(MetadataWriter, DataDocumentCarriesOnlyTheOutputsSwitchedOn) {
  const struct {
    bool level, boxes;
    std::string body;
  } cases[] = {
      {false, false, ""},
      {true, false, "<resource ref=\"20008038\"><value>37.5</value></resource>"},
      {false, true, "<resource ref=\"20008039\"><object>-5,0,10000,9999</object><object>1,2,3,4</object></resource>"},
      {true, true,
       "<resource ref=\"20008038\"><value>37.5</value></resource>"
       "<resource ref=\"20008039\"><object>-5,0,10000,9999</object><object>1,2,3,4</object></resource>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << ", boxes " << c.boxes);
    MetadataWriter writer(10000, 10000);
    writer.level = 37.5;
    writer.boxes = {{-5, 0, 10000, 9999}, {1, 2, 3, 4}};
    writer.levelOutput = c.level;
    writer.boxOutput = c.boxes;
    EXPECT_EQ(dataDocument(writer), kDataHead + c.body + kDataTail);
  }
}

TEST(MetadataWriter, DataDocumentWithBoxOutputButNoBoxes) {
  MetadataWriter writer(100, 100);
  writer.boxOutput = true;
  EXPECT_EQ(dataDocument(writer), kDataHead + "<resource ref=\"20008039\"></resource>" + kDataTail);
}

TEST(MetadataWriter, BoxCoordinatesCoverTheSigned16BitRange) {
  MetadataWriter writer(100, 100);
  writer.boxOutput = true;
  writer.setMotionBoxes({{-32768, 32767, -1, 0}});
  EXPECT_EQ(dataDocument(writer),
            kDataHead + "<resource ref=\"20008039\"><object>-32768,32767,-1,0</object></resource>" + kDataTail);
}

// The level as a default text stream writes a double: six significant digits, no trailing zeros,
// exponent form only below 1e-4 or from 1e6 on.
TEST(MetadataWriter, LevelIsWrittenInTheDefaultStreamFormat) {
  const struct {
    double level;
    const char* text;
  } cases[] = {
      {0, "0"},
      {42, "42"},
      {100, "100"},
      {12.5, "12.5"},
      {37.5, "37.5"},
      {-2.25, "-2.25"},
      {0.1 + 0.2, "0.3"},
      {99.999999, "100"},
      {1.0 / 3.0, "0.333333"},
      {123456, "123456"},
      {1234567, "1.23457e+06"},
      {1e6, "1e+06"},
      {0.0001, "0.0001"},
      {0.00001234, "1.234e-05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    MetadataWriter writer(100, 100);
    writer.levelOutput = true;
    writer.level = c.level;
    EXPECT_EQ(dataDocument(writer), kDataHead + "<resource ref=\"20008038\"><value>" + c.text +
                                        "</value></resource>" + kDataTail);
  }
}

TEST(MetadataWriter, SetMotionBoxesActsOnlyWhileBoxOutputIsOn) {
  MetadataWriter writer(10000, 10000);
  writer.boxOutput = true;
  writer.setMotionBoxes({{1, 2, 3, 4}, {5, 6, 7, 8}});
  EXPECT_TRUE(writer.levelChanged);
  dataDocument(writer);  // clears levelChanged

  writer.boxOutput = false;
  writer.setMotionBoxes({{9, 9, 9, 9}});
  EXPECT_FALSE(writer.levelChanged);
  ASSERT_EQ(writer.boxes.size(), 2u);

  // Switched on again, the earlier boxes come back.
  writer.boxOutput = true;
  EXPECT_EQ(dataDocument(writer), kDataHead +
                                      "<resource ref=\"20008039\"><object>1,2,3,4</object><object>5,6,7,8</object>"
                                      "</resource>" +
                                      kDataTail);

  // New boxes replace the list, in the order given; an empty list empties it.
  writer.setMotionBoxes({{5, 6, 7, 8}});
  EXPECT_EQ(dataDocument(writer),
            kDataHead + "<resource ref=\"20008039\"><object>5,6,7,8</object></resource>" + kDataTail);
  writer.setMotionBoxes({});
  EXPECT_TRUE(writer.boxes.empty());
  writer.setMotionBoxes(writer.boxes);  // its own list: stays as it is
  EXPECT_TRUE(writer.boxes.empty());
}

}  // namespace
