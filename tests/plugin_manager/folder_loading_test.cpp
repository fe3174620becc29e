// loadAllPlugin over folders: counting, flags, odd entries and folder names.
#include "plugin_fixture.h"

namespace plugin_test {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

constexpr int kAllTypes = kLoadCameraPlugins | kLoadProtocolPlugins | kLoadDiscoveryPlugins;

std::vector<std::string> loadedPaths(DevHost::PluginMan& manager) {
  std::vector<std::string> paths;
  for (const auto& entry : manager.loadedPluginTypes()) paths.push_back(entry.first);
  return paths;
}

TEST_F(PluginTest, FlagsZeroRegistersUndoesAndFreesEveryPlugin) {
  const std::vector<std::string> paths = {addPlugin(scratch_, "camera"), addPlugin(scratch_, "protocol"),
                                          addPlugin(scratch_, "discovery")};
  EXPECT_EQ(manager_->loadAllPlugin(scratch_.c_str(), 0), 0);
  EXPECT_EQ(callsOf("camera").size(), 10u);
  EXPECT_EQ(callsOf("protocol").size(), 4u);
  EXPECT_EQ(callsOf("discovery").size(), 4u);
  for (const std::string& path : paths) EXPECT_FALSE(isLoaded(path)) << path;
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
  EXPECT_EQ(registeredModels(), 0u);
}

// Every matching entry is tried; already loaded libraries count, failures and non-matching
// names do not.
TEST_F(PluginTest, CountsLoadedPluginsOfTheFolder) {
  const std::string camera = addPlugin(scratch_, "camera");
  const std::string discovery = addPlugin(scratch_, "discovery");
  addPlugin(scratch_, "protocol", "protocol.so.1");
  addPlugin(scratch_, "wrong_version");
  fs::create_directories(scratch_ + "/subfolder.so");
  std::ofstream(scratch_ + "/notes.so") << "text";
  ASSERT_TRUE(manager_->loadPlugin(camera.c_str(), kAllTypes));

  EXPECT_EQ(manager_->loadAllPlugin(scratch_.c_str(), kAllTypes), 2);
  EXPECT_THAT(loadedPaths(*manager_), UnorderedElementsAre(camera, discovery));
  EXPECT_EQ(callsOf("camera").size(), 10u);  // registered once
  EXPECT_THAT(callsOf("protocol"), IsEmpty());
}

TEST_F(PluginTest, FolderWithoutPluginsLoadsNothing) {
  fs::create_directories(scratch_ + "/empty");
  std::ofstream(scratch_ + "/empty/readme.txt") << "text";
  EXPECT_EQ(manager_->loadAllPlugin((scratch_ + "/empty").c_str(), kAllTypes), 0);
  EXPECT_EQ(manager_->loadAllPlugin((scratch_ + "/missing").c_str(), kAllTypes), 0);
  EXPECT_EQ(manager_->loadAllPlugin("", kAllTypes), 0);
  EXPECT_EQ(manager_->loadAllPlugin(nullptr, kAllTypes), 0);
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
}

// Plugin paths are built from the folder's full path, whatever form the folder was given in
// and however long it is.
TEST_F(PluginTest, FolderGivenRelativeOrLongIsResolved) {
  std::string deep = scratch_;
  while (deep.size() < 700) deep += "/a-rather-long-folder-name-" + std::to_string(deep.size());
  const std::string camera = addPlugin(deep, "camera");
  const std::string protocol = addPlugin(scratch_ + "/rel", "protocol");

  EXPECT_EQ(manager_->loadAllPlugin((deep + "/").c_str(), kAllTypes), 1);
  const fs::path oldCurrent = fs::current_path();
  fs::current_path(scratch_);
  EXPECT_EQ(manager_->loadAllPlugin("./rel/../rel", kAllTypes), 1);
  fs::current_path(oldCurrent);

  EXPECT_THAT(loadedPaths(*manager_), UnorderedElementsAre(camera, protocol));
}

TEST_F(PluginTest, FolderNamesAreUtf8AndInvalidBytesAreDropped) {
  const std::string folder = scratch_ + "/plugins-\xC3\xBC-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x93\xB7";
  const std::string camera = addPlugin(folder, "camera");
  EXPECT_EQ(manager_->loadAllPlugin(folder.c_str(), kAllTypes), 1);
  EXPECT_THAT(loadedPaths(*manager_), UnorderedElementsAre(camera));

  // The same folder named with stray bytes (a lone continuation byte, a truncated sequence)
  // reaches the system without them, and the plugin paths are clean.
  const std::string protocol = addPlugin(scratch_ + "/plugins-x", "protocol");
  EXPECT_EQ(manager_->loadAllPlugin((scratch_ + "/plug\x80ins-\xE6\x97x").c_str(), kAllTypes), 1);
  EXPECT_THAT(loadedPaths(*manager_), UnorderedElementsAre(camera, protocol));
}

// The folder text "link/../plugs" names the "plugs" beside the link's target, as the system
// takes it; the plugins loaded are the ones listed there, not a library of the same name that
// the text would name with ".." folded away.
TEST_F(PluginTest, FolderTextThroughALinkAndDotDotLoadsTheListedFiles) {
  fs::create_directories(scratch_ + "/real/sub");
  addPlugin(scratch_ + "/real/plugs", "camera");
  addPlugin(scratch_ + "/plugs", "protocol", "camera.so");
  fs::create_directory_symlink(scratch_ + "/real/sub", scratch_ + "/link");

  EXPECT_EQ(manager_->loadAllPlugin((scratch_ + "/link/../plugs").c_str(), kAllTypes), 1);
  const auto loaded = manager_->loadedPluginTypes();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded.begin()->first, (fs::canonical(scratch_ + "/real") / "plugs/camera.so").string());
  EXPECT_EQ(loaded.begin()->second, kCameraPlugin);
}

// A listed name is used exactly as the system spells it, also where it is not valid UTF-8.
TEST_F(PluginTest, ListedNamesThatAreNotUtf8AreLoadedAsListed) {
  const std::string folder = scratch_ + "/odd";
  const std::string odd = addPlugin(folder, "camera", "cam\xFF.so");
  const std::string plain = addPlugin(folder, "protocol", "cam.so");

  EXPECT_EQ(manager_->loadAllPlugin(folder.c_str(), kAllTypes), 2);
  const auto loaded = manager_->loadedPluginTypes();
  EXPECT_EQ(loaded.size(), 2u);
  ASSERT_EQ(loaded.count(odd), 1u);
  EXPECT_EQ(loaded.at(odd), kCameraPlugin);
  ASSERT_EQ(loaded.count(plain), 1u);
  EXPECT_EQ(loaded.at(plain), kProtocolPlugin);
  EXPECT_EQ(manager_->unLoadPlugin(odd.c_str()), 1);
  EXPECT_FALSE(isLoaded(odd));
}

TEST_F(PluginTest, BuildPluginFolderAdmitsBothShippedPlugins) {
  const unsigned short count = manager_->loadAllPlugin(DEVHOST_PLUGIN_DIR, kAllTypes);
  const auto loaded = manager_->loadedPluginTypes();
  EXPECT_EQ(count, loaded.size());
  EXPECT_EQ(loaded.at(std::string(DEVHOST_PLUGIN_DIR) + "/panodrv.so"), kCameraPlugin);
  EXPECT_EQ(loaded.at(std::string(DEVHOST_PLUGIN_DIR) + "/scanprobe.so"), kDiscoveryPlugin);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ::testing::ElementsAre("TQLX"));
}

}  // namespace
}  // namespace plugin_test
