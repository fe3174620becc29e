// The metadata track of an Evolution camera: reading one notification message, and cutting the
// accumulated track into messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/host_records.h"
#include "panodrv/vudi_evo_mini_camera.h"

namespace {

using host_records::MetadataRecord;
using Report = CVudiEvoMiniCam::MotionReport;

constexpr char kEnd[] = "</tt:Event></tt:MetaDataStream>";

std::string box(const std::string& left, const std::string& top, const std::string& right,
                const std::string& bottom) {
  return "<oncam:BoundingBox left=\"" + left + "\" top=\"" + top + "\" right=\"" + right + "\" bottom=\"" + bottom +
         "\"/>";
}

std::string message(const std::string& histogram, const std::string& boxes = "") {
  return "<wsnt:NotificationMessage><tt:Data Histogram=\"" + histogram + "\">" + boxes + "</tt:Data>" + kEnd;
}

TEST(EvolutionMotionObjects, LevelAndBoxesAreReadFromOneMessage) {
  struct Box {
    int16_t left, top, right, bottom;
  };
  struct Case {
    std::string text;
    bool found;
    int32_t level;
    std::vector<Box> boxes;
  };
  const std::string unterminated = "<oncam:BoundingBox left=\"0.1\" top=\"0.1\" right=\"0.1\" bottom=\"0.1";
  const Case cases[] = {
      {message("0.37", box("0.5", "0.25", "0.75", "1.0")), true, 38, {{5000, 2500, 7500, 10000}}},
      {message("0", box("0.5", "0.25", "0.75", "1.0")), true, 0, {}},
      {message("1.0"), true, 101, {}},
      {"<x histogram=\"0.25\">" + box("0.1", "0.2", "0.3", "0.4"), true, 26, {{1000, 2000, 3000, 4000}}},
      {"no histogram here" + box("0.1", "0.2", "0.3", "0.4"), false, 0, {}},
      {"Histogram=\"0.5", true, 0, {}},                  // no closing quote
      {message("0.50000000000000"), true, 0, {}},       // sixteen characters are no number
      {message("junk", box("0.1", "0.1", "0.1", "0.1")), true, 0, {}},
      {message("-0.5", box("0.1", "0.1", "0.1", "0.1")), true, -50, {}},
      // An over-long coordinate keeps the previous box's value; a missing key ends the list.
      {message("0.5", box("0.1", "0.2", "0.3", "0.4") + box("0.0000000000000001", "0.5", "0.6", "0.75") +
                          "<oncam:BoundingBox left=\"0.9\" top=\"0.9\" right=\"0.9\"/>"),
       true,
       51,
       {{1000, 2000, 3000, 4000}, {1000, 5000, 6000, 7500}}},
      {message("0.5", box("7", "-9", "1e30", "nan")), true, 51, {{32767, -32768, 32767, 0}}},
      {message("0.5") + unterminated, true, 51, {{1000, 1000, 1000, 0}}},
      {"Histogram=", true, 0, {}},  // the value would start past the end
      {message("1e30"), true, 1000000, {}},
      {message("1e300"), true, 0, {}},  // beyond a float: no number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Report report;
    EXPECT_EQ(CVudiEvoMiniCam::ParseMotionObjects(c.text, report), c.found);
    EXPECT_EQ(report.level, c.level);
    ASSERT_EQ(report.boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(report.boxes[i].left, c.boxes[i].left);
      EXPECT_EQ(report.boxes[i].top, c.boxes[i].top);
      EXPECT_EQ(report.boxes[i].right, c.boxes[i].right);
      EXPECT_EQ(report.boxes[i].bottom, c.boxes[i].bottom);
    }
  }
}

// The level and coordinates are the decimal values the camera wrote, scaled and truncated: a
// binary float of "0.29" lies just below it and must not give 28 + 1.
TEST(EvolutionMotionObjects, DecimalValuesScaleExactly) {
  struct Case {
    const char* histogram;
    int32_t level;
  };
  const Case levels[] = {
      {"0.29", 30},  {"0.57", 58},   {"0.7", 71},     {"0.01", 2},     {"0.53", 54},   {"1.05", 106},
      {"0.59", 60},  {"0.999", 100}, {"0.37", 38},    {"0.3e1", 301},  {"29e-2", 30},  {"-0.29", -29},
      {"+0.29", 30}, {" 0.29", 30},  {"0.29abc", 30}, {"0.001", 1},    {"0x1p-2", 26}, {"100", 10001},
  };
  for (const Case& c : levels) {
    SCOPED_TRACE(c.histogram);
    Report report;
    ASSERT_TRUE(CVudiEvoMiniCam::ParseMotionObjects(message(c.histogram), report));
    EXPECT_EQ(report.level, c.level);
  }
  struct BoxCase {
    const char* coordinates[4];
    int16_t expected[4];
  };
  const BoxCase boxes[] = {
      {{"0.7", "0.29", "0.57", "0.9"}, {7000, 2900, 5700, 9000}},
      {{"0.0007", "0.0014", "0.0028", "0.0045"}, {7, 14, 28, 45}},
      {{"0.12345", "1", "0.5e-3", "-0.0056"}, {1234, 10000, 5, -56}},
  };
  for (const BoxCase& c : boxes) {
    SCOPED_TRACE(c.coordinates[0]);
    Report report;
    ASSERT_TRUE(CVudiEvoMiniCam::ParseMotionObjects(
        message("0.5", box(c.coordinates[0], c.coordinates[1], c.coordinates[2], c.coordinates[3])), report));
    ASSERT_EQ(report.boxes.size(), 1u);
    EXPECT_EQ(report.boxes[0].left, c.expected[0]);
    EXPECT_EQ(report.boxes[0].top, c.expected[1]);
    EXPECT_EQ(report.boxes[0].right, c.expected[2]);
    EXPECT_EQ(report.boxes[0].bottom, c.expected[3]);
  }
}

class EvolutionMetadataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    camera.SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
    camera.SetCapabilities(0, 3, 0);  // levels and boxes
    camera.StartMetadata(camera.metadataWidth, camera.metadataHeight);
  }
  int32_t feed(const std::string& block, int32_t kind = 3) {
    return camera.HandleMetadata(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()),
                                 0, 0, 0, kind);
  }
  // The level value of every data document, in order.
  std::vector<std::string> levels() {
    std::vector<std::string> out;
    for (const std::string& text : metadata.data()) {
      const size_t at = text.find("<value>");
      out.push_back(at == std::string::npos ? "" : text.substr(at + 7, text.find('<', at + 7) - at - 7));
    }
    return out;
  }

  CVudiEvoMiniCam camera{1, "u", "p", 0, "127.0.0.1"};
  MetadataRecord metadata;
};

TEST_F(EvolutionMetadataTest, MessagesAreParsedInOrderAndAHalfMessageWaits) {
  const std::string second = message("0.2", box("0.1", "0.1", "0.2", "0.2"));
  feed(message("0.37", box("0.5", "0.25", "0.75", "1.0")) + second.substr(0, 40));
  EXPECT_EQ(levels(), (std::vector<std::string>{"38"}));
  feed(second.substr(40) + message("0.6"));
  EXPECT_EQ(levels(), (std::vector<std::string>{"38", "21", "61"}));
  // Each message reports its own boxes only.
  const std::vector<std::string> data = metadata.data();
  EXPECT_NE(data[0].find("<object>5000,2500,7500,10000</object></resource>"), std::string::npos) << data[0];
  EXPECT_NE(data[1].find("<resource ref=\"20008039\"><object>1000,1000,2000,2000</object></resource>"),
            std::string::npos)
      << data[1];
  EXPECT_NE(data[2].find("<resource ref=\"20008039\"></resource>"), std::string::npos) << data[2];
}

// An end marker with no message after it (an empty event) consumes nothing of what came before:
// each message is reported once, when its own end marker arrives.
TEST_F(EvolutionMetadataTest, EmptyEventsNeitherWithholdNorRepeatAMessage) {
  const std::string emptyEvent = std::string("<tt:Event>") + kEnd;
  feed(message("0.37") + emptyEvent);
  EXPECT_EQ(levels(), (std::vector<std::string>{"38"}));
  std::vector<std::string> expected{"38"};
  for (int i = 0; i < 400; ++i) {
    const int percent = i % 90 + 1;
    feed(emptyEvent + message("0." + std::string(percent < 10 ? "0" : "") + std::to_string(percent)) + emptyEvent);
    expected.push_back(std::to_string(percent + 1));
  }
  EXPECT_EQ(levels(), expected);
  // Split across blocks, the message still waits for its own marker and is read once.
  const std::string text = message("0.5") + emptyEvent;
  feed(text.substr(0, text.size() - emptyEvent.size() - 5));
  EXPECT_EQ(levels().size(), expected.size());
  feed(text.substr(text.size() - emptyEvent.size() - 5));
  expected.push_back("51");
  EXPECT_EQ(levels(), expected);
}

TEST_F(EvolutionMetadataTest, OnlyBlocksOfKindThreeAreParsed) {
  const std::string text = message("0.37");
  EXPECT_EQ(feed(text.substr(0, 20), 0), 0);
  EXPECT_EQ(feed(text.substr(20), 1), 0);
  EXPECT_TRUE(levels().empty());
  EXPECT_EQ(feed("", 3), 0);
  EXPECT_EQ(levels(), (std::vector<std::string>{"38"}));
}

TEST_F(EvolutionMetadataTest, FirstBlockSwitchesBoxOutputOnAndNoCallbackAnswersTwo) {
  EXPECT_FALSE(camera.metadataSeen.load());
  feed("<tt:MetaDataStream>", 0);
  EXPECT_TRUE(camera.metadataSeen.load());
  EXPECT_TRUE(camera.motionBoxesEnabled);

  CVudiEvoMiniCam silent(2, "u", "p", 0, "127.0.0.1");
  const std::string text = message("0.5");
  EXPECT_EQ(silent.HandleMetadata(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()),
                                  0, 0, 0, 3),
            2);
  EXPECT_TRUE(silent.metadataSeen.load());
}

TEST_F(EvolutionMetadataTest, OversizedAndEndlessTracksStayWithinTheBuffer) {
  // A block larger than the buffer keeps its tail, where its last message ends.
  std::string huge(20000, 'x');
  huge += message("0.4");
  EXPECT_EQ(feed(huge), 0);
  EXPECT_EQ(levels(), (std::vector<std::string>{"41"}));
  // A track that never ends a message is dropped whenever it would overflow.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(feed(std::string(1000, 'y')), 0);
  EXPECT_EQ(levels().size(), 1u);
  // An end marker without a message start parses nothing, and zero bytes do not end the text.
  EXPECT_EQ(feed(std::string("junk\0junk", 9) + kEnd), 0);
  EXPECT_EQ(feed(std::string(1, '\0') + message("0.1")), 0);
  // The message after the stray marker is read once.
  EXPECT_EQ(levels(), (std::vector<std::string>{"41", "11"}));
  // After an overflow reset the next complete message is read again.
  for (int i = 0; i < 11; ++i) feed(std::string(1000, 'z'));
  feed(message("0.5"));
  EXPECT_EQ(levels().back(), "51");
  EXPECT_EQ(feed(std::string(), 3), 0);
  EXPECT_EQ(camera.HandleMetadata(nullptr, 0, 0, 0, 0, 3), 0);
}

}  // namespace
