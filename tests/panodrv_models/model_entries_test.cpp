// panodrv.so as the manager sees it: loaded with dlopen, registered, asked for its vendor, its
// models and their descriptions.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>

#include "common/camera_abi.h"

namespace {

using GetNameFn = GetDeviceVendorFn;
static_assert(std::is_same_v<GetDeviceVendorFn, GetDeviceModelFn>);

const char* const kDescriptionFiles[] = {"halocam.xml", "evo_mini.xml", "evolution.xml"};

std::string readDescription(const char* file) {
  std::ifstream in(std::string(PANODRV_RESOURCE_DIR) + "/" + file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LoadedPlugin {
 public:
  explicit LoadedPlugin(const char* path) : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~LoadedPlugin() {
    if (handle_ != nullptr) dlclose(handle_);
  }
  LoadedPlugin(const LoadedPlugin&) = delete;
  LoadedPlugin& operator=(const LoadedPlugin&) = delete;

  bool loaded() const { return handle_ != nullptr; }

  template <typename Fn>
  Fn entry(const std::string& name) const {
    return reinterpret_cast<Fn>(dlsym(handle_, name.c_str()));
  }

  void registerPlugin(uint8_t& type, uint8_t& count) const {
    auto fn = entry<RegisterPluginFn>("registerPlugin");
    ASSERT_NE(fn, nullptr);
    fn(&type, &count);
  }

  // The description as the manager receives it; null and 0 are kept as they come.
  struct Description {
    const void* data = reinterpret_cast<const void*>(1);  // anything but what the plugin writes
    int32_t size = -1;
    std::string bytes() const { return data ? std::string(static_cast<const char*>(data), size) : std::string(); }
  };
  Description description(int index) const {
    Description d;
    auto fn = entry<GetXmlDescFn>("GetXmlDesc_" + std::to_string(index));
    EXPECT_NE(fn, nullptr) << "GetXmlDesc_" << index;
    if (fn != nullptr) fn(&d.data, &d.size);
    return d;
  }

 private:
  void* handle_;
};

#define LOAD_PLUGIN(var, path)                     \
  LoadedPlugin var(path);                          \
  ASSERT_TRUE(var.loaded()) << path << ": " << dlerror()

TEST(PanodrvModels, RegistersThreeModelsAndHandsOutTheirDescriptions) {
  LOAD_PLUGIN(plugin, PANODRV_PLUGIN);
  for (int i = 0; i < 3; ++i) {
    const auto before = plugin.description(i);
    EXPECT_EQ(before.data, nullptr) << "model " << i << " before registerPlugin";
    EXPECT_EQ(before.size, 0) << "model " << i << " before registerPlugin";
  }

  uint8_t type = 0, count = 0;
  plugin.registerPlugin(type, count);
  EXPECT_EQ(type, 20);
  EXPECT_EQ(count, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(kDescriptionFiles[i]);
    const auto d = plugin.description(i);
    ASSERT_NE(d.data, nullptr);
    EXPECT_EQ(d.bytes(), readDescription(kDescriptionFiles[i]));
    // The same bytes again, not a fresh copy per call.
    EXPECT_EQ(plugin.description(i).data, d.data);
  }
}

TEST(PanodrvModels, NamesItsVendorAndModels) {
  LOAD_PLUGIN(plugin, PANODRV_PLUGIN);
  const struct {
    const char* entry;
    const char* text;
  } cases[] = {
      {"GetDeviceVendor", "Grandeye"},  // the vendor key, not the display name "Oncam"
      {"GetDeviceModel_0", "Halocam"},
      {"GetDeviceModel_1", "Evo-Mini"},
      {"GetDeviceModel_2", "Evolution"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    auto fn = plugin.entry<GetNameFn>(c.entry);
    ASSERT_NE(fn, nullptr);
    char buffer[64];
    std::memset(buffer, '#', sizeof(buffer));
    fn(buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, c.text);
    // Text and terminator only: the rest of the manager's buffer is left alone.
    EXPECT_EQ(buffer[std::strlen(c.text) + 1], '#');

    // A buffer too short for the text gets what fits and a terminator, nothing beyond it.
    std::memset(buffer, '#', sizeof(buffer));
    fn(buffer, 4);
    EXPECT_EQ(std::string(buffer, 5), std::string(c.text, 3) + '\0' + '#');
    fn(buffer + 10, 0);
    EXPECT_EQ(buffer[10], '#');
  }
  EXPECT_EQ(plugin.entry<GetNameFn>("GetDeviceModel_3"), nullptr);
  EXPECT_EQ(plugin.entry<GetXmlDescFn>("GetXmlDesc_3"), nullptr);
}

TEST(PanodrvModels, NullOutputPointersAreIgnored) {
  LOAD_PLUGIN(plugin, PANODRV_PLUGIN);
  uint8_t type = 0, count = 0;
  plugin.registerPlugin(type, count);
  plugin.entry<RegisterPluginFn>("registerPlugin")(nullptr, nullptr);
  plugin.entry<GetNameFn>("GetDeviceVendor")(nullptr, 64);
  plugin.entry<GetNameFn>("GetDeviceModel_1")(nullptr, 64);
  int32_t size = 0;
  plugin.entry<GetXmlDescFn>("GetXmlDesc_0")(nullptr, &size);
  EXPECT_EQ(size, static_cast<int32_t>(readDescription(kDescriptionFiles[0]).size()));
  const void* data = nullptr;
  plugin.entry<GetXmlDescFn>("GetXmlDesc_0")(&data, nullptr);
  EXPECT_NE(data, nullptr);
}

// Loading stops at the first missing description; type and count are written all the same.
TEST(PanodrvModels, MissingDescriptionEndsLoadingThere) {
  const struct {
    const char* plugin;
    bool loaded[3];
  } cases[] = {
      {PANODRV_WITHOUT_EVO_MINI, {true, false, false}},  // 106 is carried but comes after 105
      {PANODRV_WITHOUT_DESCRIPTIONS, {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    LOAD_PLUGIN(plugin, c.plugin);
    uint8_t type = 0, count = 0;
    plugin.registerPlugin(type, count);
    EXPECT_EQ(type, 20);
    EXPECT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(kDescriptionFiles[i]);
      const auto d = plugin.description(i);
      if (c.loaded[i]) {
        EXPECT_EQ(d.bytes(), readDescription(kDescriptionFiles[i]));
      } else {
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.size, 0);
      }
    }
  }
}

// The manager frees a plugin it unloads; nothing in the library may pin it in the process
// (a process-unique symbol would).
TEST(PanodrvModels, UnloadsCompletely) {
  {
    LOAD_PLUGIN(plugin, PANODRV_PLUGIN);
    uint8_t type = 0, count = 0;
    plugin.registerPlugin(type, count);
  }
  void* still = dlopen(PANODRV_PLUGIN, RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "panodrv.so stayed loaded after its last dlclose";
  if (still != nullptr) dlclose(still);
}

// Two builds of the plugin loaded side by side each answer from their own resources.
TEST(PanodrvModels, LoadedPluginsKeepTheirOwnDescriptions) {
  LOAD_PLUGIN(full, PANODRV_PLUGIN);
  LOAD_PLUGIN(partial, PANODRV_WITHOUT_EVO_MINI);
  uint8_t type = 0, count = 0;
  partial.registerPlugin(type, count);
  full.registerPlugin(type, count);
  EXPECT_EQ(full.description(1).bytes(), readDescription("evo_mini.xml"));
  EXPECT_EQ(partial.description(1).data, nullptr);
  EXPECT_NE(full.description(0).data, partial.description(0).data);
  EXPECT_EQ(partial.description(0).bytes(), readDescription("halocam.xml"));
}

}  // namespace
