#include "platform/resource.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "common/camera_abi.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bytesOf(const platform::ResourceView& view) {
  return std::string(static_cast<const char*>(view.data), view.size);
}

TEST(Resource, CurrentModuleIsTheHandleTheLoaderGives) {
  void* self = dlopen(nullptr, RTLD_NOW);
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(platform::currentModule(), self);
  dlclose(self);
}

TEST(Resource, FindsEachEmbeddedFileByteForByte) {
  struct Case {
    const char* type;
    unsigned id;
    const char* file;
  };
  const Case cases[] = {
      {"TESTDATA", 1, "all_bytes.bin"},  // every byte value, NULs included
      {"TESTDATA", 2, "empty.txt"},
      {"XMLFILE", 103, "own.xml"},
      {"xmlfile", 103, "own.xml"},  // type names ignore case
      {"TestData", 1, "all_bytes.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
    const auto found = platform::findResource(platform::currentModule(), c.id, c.type);
    ASSERT_TRUE(found.has_value());
    EXPECT_NE(found->data, nullptr);
    EXPECT_EQ(bytesOf(*found), readFile(std::string(TEST_DATA_DIR) + "/" + c.file));
  }
}

TEST(Resource, AnswersNothingForUnknownOrBadRequests) {
  void* self = platform::currentModule();
  EXPECT_FALSE(platform::findResource(self, 3, "TESTDATA"));   // unknown id
  EXPECT_FALSE(platform::findResource(self, 1, "XMLFILE"));    // id of another type
  EXPECT_FALSE(platform::findResource(self, 1, "TESTDAT"));    // type is a prefix
  EXPECT_FALSE(platform::findResource(self, 1, "TESTDATAS"));  // type has a longer name
  EXPECT_FALSE(platform::findResource(self, 1, ""));
  EXPECT_FALSE(platform::findResource(self, 1, nullptr));
  EXPECT_FALSE(platform::findResource(nullptr, 1, "TESTDATA"));
}

// The program and the plugin both carry XMLFILE 103; neither may see the other's.
TEST(Resource, LibrariesKeepTheirTablesApart) {
  void* plugin = dlopen(PANODRV_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  EXPECT_FALSE(platform::findResource(plugin, 103, "XMLFILE"));

  auto registerPlugin = reinterpret_cast<RegisterPluginFn>(dlsym(plugin, "registerPlugin"));
  auto getXmlDesc0 = reinterpret_cast<GetXmlDescFn>(dlsym(plugin, "GetXmlDesc_0"));
  ASSERT_NE(registerPlugin, nullptr);
  ASSERT_NE(getXmlDesc0, nullptr);
  uint8_t type = 0, count = 0;
  registerPlugin(&type, &count);
  const void* data = nullptr;
  int32_t size = 0;
  getXmlDesc0(&data, &size);
  ASSERT_NE(data, nullptr);
  const std::string pluginDescription(static_cast<const char*>(data), static_cast<size_t>(size));
  EXPECT_NE(pluginDescription.find("Halocam"), std::string::npos);

  const auto own = platform::findResource(platform::currentModule(), 103, "XMLFILE");
  ASSERT_TRUE(own);
  EXPECT_EQ(bytesOf(*own), readFile(std::string(TEST_DATA_DIR) + "/own.xml"));
  dlclose(plugin);
}

}  // namespace
