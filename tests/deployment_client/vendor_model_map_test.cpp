// Outside vendor and model texts mapped onto the models the camera plugins registered.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devhost/deployment_client.h"
#include "devhost/deployment_settings.h"
#include "devhost/plugin_man.h"
#include "devhost/scan_results.h"
#include "devhost/vendor_model_map.h"

namespace {

std::string cameraPath(const std::string& dir) { return std::string(DEVHOST_TEST_PLUGIN_DIR) + "/" + dir + "/testcam.so"; }

// Works on the one manager that get_instance hands out, so the tests use it in turn: SetUp gives
// it the shipped settings and TearDown frees it, to keep one test's plugins out of the next.
class VendorModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = DevHost::PluginMan::get_instance();
    useSettings(shipped());
  }
  void TearDown() override { DevHost::PluginMan::free_instance(); }

  // ASSERT_TRUE leaves only this helper when a load fails; the calling test goes on, and the
  // trailing folder name tells which plugin was missing.
  void load(const char* dir) { ASSERT_TRUE(manager_->loadPlugin(cameraPath(dir).c_str(), kLoadCameraPlugins)) << dir; }

  // Runs the mapping with buffers guarded past their 100 bytes.
  std::pair<std::string, std::string> map(const char* vendor, const char* model) { return mapWith(*manager_, vendor, model); }

 public:
  // Public and static so that the plain TEST at the end, which has no fixture object, can map with
  // the manager it set up itself. The vendor goes in and comes back through the same buffer; the
  // model only goes in.
  static std::pair<std::string, std::string> mapWith(DevHost::PluginMan& manager, const char* vendor,
                                                     const char* model) {
    char vendorBuffer[116];
    char internal[116];
    std::memset(vendorBuffer, '#', sizeof vendorBuffer);
    std::memset(internal, '#', sizeof internal);
    // Writes at most 99 characters and a NUL, so the '#' fill from index 100 on is intact before
    // the call, and a longer vendor text is cut.
    std::snprintf(vendorBuffer, 100, "%s", vendor);
    std::string modelText = model;
    // The size passed is 100 although 116 bytes are there: a write just past the stated size lands
    // in the last 16 bytes and shows up below.
    manager.GetInternalModel(modelText.data(), vendorBuffer, internal, 100);
    for (int i = 100; i < 116; ++i) {
      EXPECT_EQ(vendorBuffer[i], '#');
      EXPECT_EQ(internal[i], '#');
    }
    // Both arrays turn into strings up to their first NUL, so this relies on the call having ended
    // the internal text, whose buffer held nothing but '#'.
    return {vendorBuffer, internal};
  }

 protected:
  static DevHost::DeploymentSettings shipped() {
    std::string error;
    DevHost::DeploymentSettings settings = DevHost::DeploymentSettings::readFile(DEVHOST_DEPLOYMENT_SETTINGS_FILE, error);
    EXPECT_EQ(error, "");
    return settings;
  }
  void useSettings(DevHost::DeploymentSettings settings) {
    manager_->scanResults().setSettings(std::make_shared<DevHost::DeploymentSettings>(std::move(settings)));
  }

  DevHost::PluginMan* manager_ = nullptr;
};

struct MapCase {
  const char* vendor;
  const char* model;
  const char* vendorOut;
  const char* internalOut;
};

TEST_F(VendorModelTest, MapsByVendorRules) {
  for (const char* dir : {"depl_axis", "depl_samsung", "depl_sony", "depl_sentry", "depl_maker", "depl_other"}) load(dir);
  // The Oncam rows need the vendor's exact case, so "oncam" ends as Generic while "axis" is found
  // and becomes "Axis". Case counts for the model of Other too: "Model-B" is kept, but "model-b"
  // falls back to "Model-A".
  const MapCase cases[] = {
      // Oncam: by the model text alone, vendor kept, nothing registered needed.
      {"Oncam", "EVO-05LXD", "Oncam", "Evo-Mini"},
      {"Oncam", "EVO-12", "Oncam", "Evolution"},
      {"Oncam", "Halo 360", "Oncam", "Halocam"},
      {"Oncam", "", "Oncam", "Halocam"},
      {"oncam", "EVO-12", "Generic", "Generic"},
      {"Nobody", "X", "Generic", "Generic"},
      // The vendor is matched without case and rewritten to the registered text.
      {"axis", "AXIS Q7414", "Axis", "Encoders"},
      {"axis", "AXIS P5532-E", "Axis", "Dome"},
      {"Axis", "AXIS M1054", "Axis", "Model-A"},
      {"Axis", "PTZ 241", "Axis", "Encoders"},
      {"Axis", "Model-B", "Axis", "Model-A"},
      {"SAMSUNG", "SNB-6004", "Samsung", "Techwin"},
      {"Sony", "SNC-RZ50", "Sony", "Dome"},
      {"Sony", "SNC-CH110", "Sony", "Model-A"},
      {"Sentry 360", "IS-IP2-PRO", "Sentry 360", "Pro"},
      {"Sentry 360", "IS-DM10", "Sentry 360", "Dome"},
      {"Sentry 360", "IS-IP2 IS-IP19 IS-IP12 IS-IP30", "Sentry 360", "Model-A"},
      {"Sentry 360", "FS-1000", "Sentry 360", "Model-A"},
      // The maker: by the shipped model codes.
      {"brisvale", "XBVN-2", "Brisvale", "BVN"},
      {"Brisvale", "anything", "Brisvale", "BVC"},
      {"Other", "Model-B", "Other", "Model-B"},
      {"Other", "model-b", "Other", "Model-A"},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(std::string(c.vendor) + " / " + c.model);
    const auto [vendor, internal] = map(c.vendor, c.model);
    EXPECT_EQ(vendor, c.vendorOut);
    EXPECT_EQ(internal, c.internalOut);
  }
}

// The same text gives Encoders in the table above, where Axis has several models to choose from;
// here there is no choice to make, so the text has no say.
TEST_F(VendorModelTest, SingleRegisteredModelWinsWhateverTheModelText) {
  load("depl_axis_single");
  EXPECT_EQ(map("Axis", "AXIS Q7414"), (std::pair<std::string, std::string>{"Axis", "Model-A"}));
}

TEST_F(VendorModelTest, VendorTextWithoutNulInItsBufferIsReadWithinIt) {
  char vendor[100];
  // Fills all 100 bytes and leaves no NUL, so a plain strlen would run off the array; the lookup
  // has to stop at the size it is given. No plugin is loaded, so both outputs end as Generic.
  std::memset(vendor, 'A', sizeof vendor);
  char internal[100];
  char model[] = "m";
  manager_->GetInternalModel(model, vendor, internal, 100);
  EXPECT_STREQ(vendor, "Generic");
  EXPECT_STREQ(internal, "Generic");
}

TEST_F(VendorModelTest, MakerModelsWithoutConfiguredCodesKeepTheRegisteredModel) {
  load("depl_maker");
  // Swapped in after the load, so the mapping must go by the settings in force when it is asked.
  // With the shipped codes "BVN-1100" maps to BVN; with none configured, the registered Model-A
  // stays.
  useSettings({});
  EXPECT_EQ(map("Brisvale", "BVN-2100"), (std::pair<std::string, std::string>{"Brisvale", "Model-A"}));
  EXPECT_EQ(map("Brisvale", ""), (std::pair<std::string, std::string>{"Brisvale", "Model-A"}));
}

TEST_F(VendorModelTest, MakerModelNamesAreWholeTextCaseSensitive) {
  const DevHost::DeploymentSettings settings = shipped();
  EXPECT_EQ(settings.makerModelNames.size(), 15u);
  EXPECT_TRUE(settings.isMakerModelName("BVC-2100"));
  EXPECT_TRUE(settings.isMakerModelName("BVN-4100"));
  EXPECT_FALSE(settings.isMakerModelName("bvc-2100"));
  EXPECT_FALSE(settings.isMakerModelName("BVC-2100X"));
  EXPECT_FALSE(settings.isMakerModelName(""));
  EXPECT_FALSE(settings.isMakerModelName(nullptr));
  EXPECT_FALSE(DevHost::DeploymentSettings{}.isMakerModelName("BVC-2100"));
}

// Mapping runs while another thread unloads and reloads the plugin of the vendor: every answer
// is either the registered model or "Generic", and no text of a removed model is ever read (the
// sanitizer builds turn such a read into a failure).
TEST_F(VendorModelTest, MappingWhileThePluginIsUnloadedAndReloaded) {
  load("depl_axis");
  const std::string path = cameraPath("depl_axis");
  std::atomic<bool> done{false};
  std::atomic<int> mapped{0};
  std::atomic<int> generic{0};
  std::vector<std::thread> mappers;
  for (int t = 0; t < 2; ++t) {
    mappers.emplace_back([&] {
      while (!done) {
        const auto [vendor, internal] = map("Axis", "AXIS M1054");
        // The pair has to agree: "Axis" with "Generic", a half-finished answer, goes to the else
        // branch and fails there.
        if (vendor == "Axis" && internal == "Model-A") {
          ++mapped;
        } else {
          EXPECT_EQ(vendor, "Generic");
          EXPECT_EQ(internal, "Generic");
          ++generic;
        }
      }
    });
  }
  // EXPECT rather than ASSERT matters here: an early return would destroy joinable threads, which
  // ends the process. Each round loads the plugin again, so the next unload has one to remove.
  for (int i = 0; i < 1000; ++i) {
    EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
    EXPECT_TRUE(manager_->loadPlugin(path.c_str(), kLoadCameraPlugins));
  }
  done = true;
  for (std::thread& mapper : mappers) mapper.join();
  EXPECT_GT(mapped.load(), 0);
  RecordProperty("mapped", mapped.load());
  // Generic answers depend on timing and may be zero, so their number is recorded but not
  // asserted.
  RecordProperty("generic", generic.load());
}

// The maker's two model codes come from the settings beside the plugins, or from the file that
// DEVHOST_DEPLOYMENT_SETTINGS names, whether or not the host runs the deployment client.
TEST(VendorModelSettings, MakerCodesApplyWithAndWithoutTheDeploymentClient) {
  char pattern[] = "/tmp/devhost-maker-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  std::filesystem::copy_file(cameraPath("depl_maker"), folder + "/testcam.so");
  std::filesystem::copy_file(DEVHOST_DEPLOYMENT_SETTINGS_FILE, folder + "/deployment.json");
  ::unsetenv("DEVHOST_DEPLOYMENT_SETTINGS");

  struct Way {
    const char* what;
    std::function<void()> load;
  };
  // Four routes to the same settings. The third loads the plugin from its own folder, so the
  // copied settings are reached through the variable, which is unset again to keep it out of the
  // fourth.
  const Way ways[] = {
      {"loadAllPlugin of the folder",
       [&] { EXPECT_EQ(DevHost::PluginMan::get_instance()->loadAllPlugin(folder.c_str(), kLoadCameraPlugins), 1); }},
      {"loadPlugin of the plugin",
       [&] {
         EXPECT_TRUE(DevHost::PluginMan::get_instance()->loadPlugin((folder + "/testcam.so").c_str(),
                                                                    kLoadCameraPlugins));
       }},
      {"loadPlugin with the settings named",
       [&] {
         ::setenv("DEVHOST_DEPLOYMENT_SETTINGS", (folder + "/deployment.json").c_str(), 1);
         EXPECT_TRUE(DevHost::PluginMan::get_instance()->loadPlugin(cameraPath("depl_maker").c_str(),
                                                                    kLoadCameraPlugins));
         ::unsetenv("DEVHOST_DEPLOYMENT_SETTINGS");
       }},
      {"InitDeploymentClientWrapper", [&] { EXPECT_EQ(InitDeploymentClientWrapper(folder.c_str()), 1); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.what);
    way.load();
    DevHost::PluginMan& manager = *DevHost::PluginMan::get_instance();
    EXPECT_EQ(VendorModelTest::mapWith(manager, "Brisvale", "BVN-1100"),
              (std::pair<std::string, std::string>{"Brisvale", "BVN"}));
    EXPECT_EQ(VendorModelTest::mapWith(manager, "Brisvale", "BVC-2100"),
              (std::pair<std::string, std::string>{"Brisvale", "BVC"}));
    // Each way needs a fresh manager; plugins or settings left from the one before could let a
    // broken way pass.
    DevHost::PluginMan::free_instance();
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
