// Binding of a camera model's entry points: position order, numbered-before-plain lookup and
// validity, against the test plugin's real exports and against a scripted lookup.
#include "devhost/camera_function_table.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camera_adapter/test_camera_library.h"

namespace {

using DevHost::bindCameraFunctionTable;

// The table's positions as the plugin interface defines them, written out independently of the
// entry-point list the library is built from.
const char* const kExpectedOrder[85] = {
    "createDevice", "GetId", "GetIP", "GetSigPort", "GetUser", "GetPwd", "GetUrl", "GetVideoChannelName",
    "GetVideoChannelIdx", "GetVideoPort", "GetProtocol", "SetVideoPort", "GetCodec", "GetWidth", "GetHeight",
    "SetResolution", "GetAddInfo", "GetMountingType", "SetAudioChannel", "SetMountingType", "SetAutoIris",
    "IncIris", "SetAutoFocus", "IncFocus", "SendTalk", "TalkTurnOnOff", "GetDeviceInformation", "SetVideoClbk",
    "SetAudioClbk", "SetDisconnectClbk", "SetDomeDataClbk", "SetAlarmClbk", "SetAuxClbk", "SetMetaDataClbk",
    "SetConfigChangedClbk", "SetFwUploadClbk", "Connect", "SetToDisconnect", "Disconnect", "ForceKeyFrame",
    "IsConnected", "IsCamConnected", "Quit", "SetCodec", "SetProtocol", "SetUrl", "SetVideoChannel", "SetAddInfo",
    "UpdateData", "SetMotionEnabled", "SendMsg", "Stop", "Move", "StopPanTilt", "Zoom", "SavePreset", "GoToPreset",
    "SetDomeAuxState", "SetWiperState", "PtzTour", "SetAuxValue", "GetIPAddr", "SetIOEnabled", "GetConfigInfo",
    "SetCapabilities", "SendOSDCommand", "SetWashDome", "SetThermalDome", "ScrollThermalDome", "SET_DeviceBlob",
    "SET_ChannelBlob", "SET_EncoderBlob", "SET_ProtocolBlob", "DeviceConnect", "DeviceSetToDisconnect",
    "DeviceDisconnect", "GetConfiguration", "SendConfiguration", "SetImportClbk", "StartImport",
    "SetImportBandwidth", "AbortImport", "ImportCamRemoteRecording", "FirmwareUpgrade", "SetErrorLogClbk",
};

// The table's positions as raw addresses, position 0 first.
std::vector<void*> positions(const CameraFunctionTable& table) {
  const auto* first = reinterpret_cast<const char*>(&table.createDevice);
  std::vector<void*> out(85);
  std::memcpy(out.data(), first, 85 * sizeof(void*));
  return out;
}

TEST(CameraFunctionTableLayout, PositionsFollowTheInterfaceOrderAsConsecutiveAddresses) {
  for (int i = 0; i < 85; ++i) EXPECT_STREQ(DevHost::kCameraEntryPointNames[i], kExpectedOrder[i]) << i;
  EXPECT_EQ(offsetof(CameraFunctionTable, SetErrorLogClbk) - offsetof(CameraFunctionTable, createDevice),
            84 * sizeof(void*));
}

TEST(CameraFunctionTableBinding, EveryPositionHoldsTheExportOfItsNameNumberedFirst) {
  testcam::Library lib("camera_full");
  ASSERT_NE(lib.module(), nullptr);
  for (int model : {0, 1}) {
    SCOPED_TRACE(model);
    CameraFunctionTable table;
    bindCameraFunctionTable(table, lib.module(), model);
    ASSERT_TRUE(table.valid);
    const std::vector<void*> bound = positions(table);
    for (int i = 0; i < 85; ++i) {
      const std::string numbered = std::string(kExpectedOrder[i]) + "_" + std::to_string(model);
      void* expected = lib.symbol(numbered.c_str());
      if (expected == nullptr) expected = lib.symbol(kExpectedOrder[i]);
      EXPECT_EQ(bound[i], expected) << kExpectedOrder[i];
    }
    // The plugin exports GetId plainly and as GetId_1: model 1 takes its own, model 0 the plain one.
    EXPECT_EQ(reinterpret_cast<void*>(table.GetId), lib.symbol(model == 1 ? "GetId_1" : "GetId"));
  }
}

TEST(CameraFunctionTableBinding, MissingEntryPointInvalidatesTheTableForEveryModel) {
  testcam::Library lib("camera_no_errorlog");
  ASSERT_NE(lib.module(), nullptr);
  for (int model : {0, 1}) {
    CameraFunctionTable table;
    bindCameraFunctionTable(table, lib.module(), model);
    EXPECT_FALSE(table.valid) << model;
    EXPECT_EQ(table.SetErrorLogClbk, nullptr);
    EXPECT_NE(table.createDevice, nullptr);
  }
}

TEST(CameraFunctionTableBinding, ModelWithoutItsNumberedFactoryCannotBind) {
  testcam::Library lib("camera_no_create1");
  ASSERT_NE(lib.module(), nullptr);
  CameraFunctionTable model0;
  bindCameraFunctionTable(model0, lib.module(), 0);
  EXPECT_TRUE(model0.valid);
  CameraFunctionTable model1;
  bindCameraFunctionTable(model1, lib.module(), 1);
  EXPECT_FALSE(model1.valid);
}

TEST(CameraFunctionTableBinding, TwoDigitModelNumberIsAppendedInFull) {
  testcam::Library lib("camera_full");
  CameraFunctionTable table;
  bindCameraFunctionTable(table, lib.module(), 10);
  EXPECT_TRUE(table.valid);
  EXPECT_EQ(reinterpret_cast<void*>(table.createDevice), lib.symbol("createDevice_10"));
}

// A scripted library: records every name asked for and answers only what it exports.
struct ScriptedLibrary {
  std::set<std::string> exports;
  std::vector<std::string> asked;
  char marker = 0;
};

void* scriptedLookup(void* module, const char* name) {
  auto* lib = static_cast<ScriptedLibrary*>(module);
  lib->asked.push_back(name);
  return lib->exports.count(name) != 0 ? &lib->marker : nullptr;
}

TEST(CameraFunctionTableBinding, LooksUpNumberedThenPlainAndTriesEveryNameAfterAFailure) {
  ScriptedLibrary lib;
  for (const char* name : kExpectedOrder) lib.exports.insert(name);
  lib.exports.erase("GetId");      // missing under both names
  lib.exports.insert("GetIP_3");   // numbered only
  lib.exports.erase("GetIP");
  CameraFunctionTable table;
  bindCameraFunctionTable(table, &lib, 3, scriptedLookup);
  EXPECT_FALSE(table.valid);
  EXPECT_EQ(table.GetId, nullptr);
  EXPECT_NE(table.GetIP, nullptr);
  EXPECT_NE(table.SetErrorLogClbk, nullptr);  // binding went on after the missing GetId

  // Each name is asked numbered first; the plain name only when the numbered one is absent.
  const std::vector<std::string> expectedStart = {"createDevice_3", "createDevice", "GetId_3", "GetId", "GetIP_3",
                                                  "GetSigPort_3", "GetSigPort"};
  ASSERT_GE(lib.asked.size(), expectedStart.size());
  EXPECT_EQ(std::vector<std::string>(lib.asked.begin(), lib.asked.begin() + 7), expectedStart);
  EXPECT_EQ(lib.asked.size(), 85u * 2 - 1);
}

}  // namespace
