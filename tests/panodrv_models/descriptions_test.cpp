// The three capability descriptions, read with a real XML parser: structure, order and values.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readDescription(const std::string& file) {
  std::ifstream in(std::string(PANODRV_RESOURCE_DIR) + "/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One line per element in document order, indented one space per level, with its attributes in
// order; any text content shows up as a "TEXT" line, which the descriptions must not have.
void outline(const pugi::xml_node& node, int depth, std::string& out) {
  for (const pugi::xml_node& child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      out += std::string(depth, ' ') + "TEXT " + child.value() + "\n";
      continue;
    }
    if (child.type() != pugi::node_element) continue;
    out += std::string(depth, ' ') + child.name();
    for (const pugi::xml_attribute& a : child.attributes()) out += std::string(" ") + a.name() + "=" + a.value();
    out += "\n";
    outline(child, depth + 1, out);
  }
}

std::string head(const std::string& model, const std::string& maxCameraEncoders) {
  return "BRAND\n"
         " NAME value=Grandeye\n"
         " DISPLAYNAME value=Oncam\n"
         " MODEL\n"
         "  NAME value=" + model + "\n"
         "  DEFAULTPORT value=80\n"
         "  NUMCAMERAS value=1\n"
         "  HASSETUP value=true\n"
         "  SETUPISHTTPS value=false\n"
         "  SETUPPAGE value=/index.html\n"
         "  ISURL value=false\n"
         "  USABLEASCAMERA value=true\n"
         "  MAXSHADOWSECTORS value=0\n"
         "  MAXCAMERAENCODERS value=" + maxCameraEncoders + "\n";
}

std::string codecHead(const std::string& name, const std::string& maxEncoders, const std::string& defaultEncoders) {
  return "  CODEC\n"
         "   NAME value=" + name + "\n"
         "   MAXENCODERS value=" + maxEncoders + "\n"
         "   DEFAULTENCODERS value=" + defaultEncoders + "\n"
         "   TYPE\n"
         "    NAME value=Device Dependent\n";
}

std::string transport(const std::string& name, const std::string& port) {
  return "   TRANSPORT\n    NAME value=" + name + "\n    VIDEOPORT value=" + port + "\n";
}

std::string resolution(const std::string& name) { return "   RESOLUTION\n    NAME value=" + name + "\n"; }

const std::string kRate = "   RATE\n    NAME value=Device Dependent\n";

std::string addInfos(const std::string& title, std::initializer_list<std::pair<const char*, const char*>> items) {
  std::string s = "   ADD_INFOS\n    NAME value=" + title + "\n";
  for (const auto& [label, value] : items) {
    s += std::string("    ADD_INFO\n     NAME value=") + label + "\n     VALUE value=" + value + "\n";
  }
  return s;
}

std::string halocam() {
  std::string s = head("Halocam", "1") + codecHead("JPEG", "1", "1") + transport("Web based", "80") +
                  transport("Motion Jpeg", "80");
  for (const char* r : {"2144x1944", "1424x1424", "1024x1024", "1024x768", "1024x336", "640x480", "640x208",
                        "320x240", "160x120"}) {
    s += resolution(r);
  }
  s += kRate + addInfos("Geometry", {{"Normal", "1"}, {"Panoramic", "2"}, {"Fish Eye", "4"}});
  s += "  LENS_TYPE\n"
       "  PTZPROTOCOL\n"
       "   NAME value=Halocam\n"
       "   NUMTARGETS value=10\n"
       "   NUMTOURS value=0\n"
       "   DEFAULTRATE value=0\n"
       "   CANPROBE value=false\n"
       "   CANSETSPEED value=false\n"
       "   CANSETTOURSPEED value=false\n"
       "   ABSAVAILABLE value=false\n"
       "   ONSCREENDISPLAY value=false\n"
       "   CANPROBEMOVESTATUS value=false\n"
       "   NUMAUXES value=0\n"
       "   ONSCREENEXIT value=false\n"
       "   ONSCREENSELECT value=false\n"
       "   ONSCREENEXTENDED value=false\n"
       "   WIPERAVAILABLE value=false\n"
       "   WASHAVAILABLE value=false\n"
       "   IRISAVAILABLE value=false\n"
       "   THERMALAVAILABLE value=false\n"
       "   ZEROBASEINDEX value=0\n"
       "   NETWORKONLY value=true\n";
  return s;
}

// The two Evolution models differ in the H264 stream choices and the JPEG encoder count only.
std::string evolutionFamily(const std::string& model, const std::string& streams, const std::string& jpegMaxEncoders) {
  // 8544, not 8554, for RTP_RTSP_TCP: that is how the cameras' descriptions have it.
  const std::string rtsp = transport("RTSP", "8554") + transport("RTP_RTSP_TCP", "8544") +
                           transport("RTSP/RTP over HTTP", "80");
  return head(model, "3") + codecHead("H264", "2", "1") + rtsp + resolution("Camera Settings") + streams + kRate +
         codecHead("JPEG", jpegMaxEncoders, "0") + transport("Motion Jpeg", "80") + rtsp +
         resolution("Camera Settings") + kRate +
         "  LENS_TYPE\n"
         "   NAME value=Grandeye\n"
         "    TYPE name=GE360Evo value=GE360Evo default=true\n";
}

std::string evoMini() {
  return evolutionFamily("Evo-Mini", addInfos("Stream", {{"Main camera", "2"}, {"Second Camera", "3"}}), "2");
}

std::string evolution() {
  return evolutionFamily("Evolution",
                         addInfos("Stream", {{"Main Camera", "2"},
                                             {"Second Camera", "3"},
                                             {"MJPEG", "4"},
                                             {"VCam1", "5"},
                                             {"VCam2", "6"},
                                             {"VCam3", "7"},
                                             {"VCam4", "8"}}),
                         "1");
}

struct DescriptionCase {
  const char* file;
  std::string (*expected)();
};
void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.file; }

class Description : public testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, HasTheModelsElementsAndValuesInOrder) {
  const std::string text = readDescription(GetParam().file);
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  ASSERT_TRUE(parsed) << parsed.description() << " at offset " << parsed.offset;
  std::string actual;
  outline(doc, 0, actual);
  EXPECT_EQ(actual, GetParam().expected());
}

TEST_P(Description, IsADeclarationACommentAndOneBrandElement) {
  const std::string text = readDescription(GetParam().file);
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_buffer(text.data(), text.size(), pugi::parse_full, pugi::encoding_utf8));
  std::string kinds;
  for (const pugi::xml_node& node : doc.children()) {
    switch (node.type()) {
      case pugi::node_declaration: kinds += "declaration "; break;
      case pugi::node_comment: kinds += "comment "; break;
      case pugi::node_element: kinds += std::string(node.name()) + " "; break;
      case pugi::node_pcdata: break;  // whitespace between the top-level nodes
      default: kinds += "other "; break;
    }
  }
  EXPECT_EQ(kinds, "declaration comment BRAND ");
  const pugi::xml_node declaration = doc.first_child();
  EXPECT_STREQ(declaration.attribute("version").value(), "1.0");
  EXPECT_STREQ(declaration.attribute("encoding").value(), "utf-8");
}

INSTANTIATE_TEST_SUITE_P(Models, Description,
                         testing::Values(DescriptionCase{"halocam.xml", halocam}, DescriptionCase{"evo_mini.xml", evoMini},
                                         DescriptionCase{"evolution.xml", evolution}),
                         [](const testing::TestParamInfo<DescriptionCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
