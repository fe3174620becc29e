// The model table: CSV cells, rows, class names and the table that ships inside the library.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/device_classes.h"
#include "model_table.h"

using namespace scanprobe;

namespace {
const char kHeader[] =
    "modelno,model,sub_modelno,sub_model,zrt_model,device_class,setup_page,setup_is_https,proxy_has_2_port,set_blink";
}

TEST(ModelTableCsv, SplitsCells) {
  using Fields = std::vector<std::string>;
  struct Case {
    std::string line;
    Fields fields;
  } cases[] = {
      {"a,b,,c", {"a", "b", "", "c"}},
      {"", {""}},
      {"a,b\r\n", {"a", "b"}},
      {"a,", {"a", ""}},
      {"\"x, \"\"quoted\"\"\",y", {"x, \"quoted\"", "y"}},
      {"ab\"c\",d", {"ab\"c\"", "d"}},  // a quote inside a non-empty cell is kept
      {"\"multi\r\nline\",z", {"multi\r\nline", "z"}},
      {std::string("a,b\0,c", 6), {"a", "b"}},
      {"\"unclosed,cell", {"unclosed,cell"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_csv_line(c.line), c.fields) << c.line;
}

TEST(ModelTableCsv, ParsesRows) {
  const ModelTable t = parse_model_table(std::string(kHeader) +
                                         "\r\n"
                                         "0x0006,x,0x0007,Name,Z,NVR/VMS,,TRUE,FALSE,TRUE\r\n"
                                         "too,few,cells\r\n"
                                         "12ab,m,zz,Sub,Z,Camera,/s,true,TRUE,FALSE\r\n"
                                         "0x12345,m,0x,S,Z,Codec,/p,FALSE,FALSE,FALSE,extra\n"
                                         "\r\n");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].modelno, 6);
  EXPECT_EQ(t[0].model, "x");
  EXPECT_EQ(t[0].sub_modelno, 7);
  EXPECT_EQ(t[0].sub_model, "Name");
  EXPECT_EQ(t[0].zrt_model, "Z");
  EXPECT_EQ(t[0].device_class, "NVR/VMS");
  EXPECT_EQ(t[0].setup_page, "");
  EXPECT_TRUE(t[0].setup_is_https);
  EXPECT_FALSE(t[0].proxy_has_2_port);
  EXPECT_TRUE(t[0].set_blink);
  // Hex without prefix; reading stops at the first non-digit; "true" is not "TRUE".
  EXPECT_EQ(t[1].modelno, 0x12AB);
  EXPECT_EQ(t[1].sub_modelno, 0);
  EXPECT_FALSE(t[1].setup_is_https);
  EXPECT_TRUE(t[1].proxy_has_2_port);
  // Only the low 16 bits are kept.
  EXPECT_EQ(t[2].modelno, 0x2345);
  EXPECT_EQ(t[2].sub_modelno, 0);
}

TEST(ModelTableLookup, FirstHitAndClassNames) {
  std::string text = std::string(kHeader) + "\r\n";
  const char* classes[] = {"PTZ Dome", "ptz dome", "PTZDome", "I/O Board", "Unknown", "", "Camera "};
  for (unsigned i = 0; i < 7; ++i) {
    text += "0x0001,m,0x000" + std::to_string(i) + ",Row" + std::to_string(i) + ",Z," + classes[i] + ",,FALSE,FALSE,FALSE\r\n";
  }
  text += "0x0001,m,0x0000,Second,Z,Codec,,FALSE,FALSE,FALSE\r\n";
  const ModelTable t = parse_model_table(text);
  const int expected[] = {kDeviceClassPtzDome, 0, 0, kDeviceClassIoBoard, 0, 0, 0};
  for (unsigned i = 0; i < 7; ++i) {
    const auto hit = find_model(t, 1, static_cast<uint16_t>(i));
    ASSERT_TRUE(hit) << i;
    EXPECT_EQ(hit->deviceClass, expected[i]) << classes[i];
  }
  EXPECT_EQ(find_model(t, 1, 0)->record->sub_model, "Row0");
  EXPECT_FALSE(find_model(t, 1, 9));
  // The header is never a row: model 0, sub-model 0 finds nothing here.
  EXPECT_FALSE(find_model(t, 0, 0));
}

TEST(ModelTableLookup, ShippedTableIsWellFormed) {
  std::ifstream file(SCANPROBE_MODEL_TABLE, std::ios::binary);
  ASSERT_TRUE(file) << SCANPROBE_MODEL_TABLE;
  std::stringstream text;
  text << file.rdbuf();
  const std::string csv = text.str();
  ASSERT_EQ(csv.rfind(std::string(kHeader) + "\r\n", 0), 0u) << "header line";
  const ModelTable t = parse_model_table(csv);
  ASSERT_FALSE(t.empty());
  for (const ModelRecord& r : t) {
    SCOPED_TRACE(r.sub_model);
    EXPECT_NE(deviceClassFromName(r.device_class.c_str()), -1) << "class '" << r.device_class << "'";
    EXPECT_EQ(&*find_model(t, r.modelno, r.sub_modelno)->record, &r) << "a row hidden by an earlier one";
  }
}
