// Outside vendor and model texts mapped onto the models the camera plugins registered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devhost/plugin_man.h"
#include "devhost/vendor_model_map.h"

namespace {

std::string cameraPath(const std::string& dir) { return std::string(DEVHOST_TEST_PLUGIN_DIR) + "/" + dir + "/testcam.so"; }

class VendorModelTest : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = DevHost::PluginMan::get_instance(); }
  void TearDown() override { DevHost::PluginMan::free_instance(); }

  void load(const char* dir) { ASSERT_TRUE(manager_->loadPlugin(cameraPath(dir).c_str(), kLoadCameraPlugins)) << dir; }

  // Runs the mapping with buffers guarded past their 100 bytes.
  std::pair<std::string, std::string> map(const char* vendor, const char* model) {
    char vendorBuffer[116];
    char internal[116];
    std::memset(vendorBuffer, '#', sizeof vendorBuffer);
    std::memset(internal, '#', sizeof internal);
    std::snprintf(vendorBuffer, 100, "%s", vendor);
    std::string modelText = model;
    manager_->GetInternalModel(modelText.data(), vendorBuffer, internal, 100);
    for (int i = 100; i < 116; ++i) {
      EXPECT_EQ(vendorBuffer[i], '#');
      EXPECT_EQ(internal[i], '#');
    }
    return {vendorBuffer, internal};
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
      {"brisvale", "XBVN-2", "Brisvale", DevHost::kMakerModelCodes[1]},
      {"Brisvale", "anything", "Brisvale", DevHost::kMakerModelCodes[0]},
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

TEST_F(VendorModelTest, SingleRegisteredModelWinsWhateverTheModelText) {
  load("depl_axis_single");
  EXPECT_EQ(map("Axis", "AXIS Q7414"), (std::pair<std::string, std::string>{"Axis", "Model-A"}));
}

TEST_F(VendorModelTest, VendorTextWithoutNulInItsBufferIsReadWithinIt) {
  char vendor[100];
  std::memset(vendor, 'A', sizeof vendor);
  char internal[100];
  char model[] = "m";
  manager_->GetInternalModel(model, vendor, internal, 100);
  EXPECT_STREQ(vendor, "Generic");
  EXPECT_STREQ(internal, "Generic");
}

TEST(MakerModelNames, WholeTextCaseSensitive) {
  EXPECT_TRUE(DevHost::isMakerModelName("BVC-2100"));
  EXPECT_FALSE(DevHost::isMakerModelName("bvc-2100"));
  EXPECT_FALSE(DevHost::isMakerModelName("BVC-2100X"));
  EXPECT_FALSE(DevHost::isMakerModelName(""));
}

}  // namespace
