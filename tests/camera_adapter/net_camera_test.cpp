// The camera adapter over the recording test plugin: every operation of every facet reaches the
// plugin's entry point of the same name with its arguments in order, the device handle and, for
// callback registrations, the camera pointer; plus the operations that translate.
#include "devhost/net_camera.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camera_adapter/test_camera_library.h"

namespace {

using DevHost::CameraRef;
using DevHost::CNetCamera;
using testcam::word;

// Stand-ins the expectations use for values known only once the camera exists.
constexpr uint64_t kHandle = 0xF00D000000000001ull;
constexpr uint64_t kCamera = 0xF00D000000000002ull;

const char kDescription[] = "<description/>";

// A model entry as the store would register it.
void describe(CameraRef& ref, const char* vendor, const char* model, int index, const void* desc, int32_t size,
              void* module) {
  std::snprintf(ref.vendor, sizeof ref.vendor, "%s", vendor);
  std::snprintf(ref.model, sizeof ref.model, "%s", model);
  ref.modelIndex = static_cast<uint8_t>(index);
  ref.xmlDesc = desc;
  ref.xmlSize = size;
  ref.module = module;
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lib_.module(), nullptr);
    describe(ref_, "TestVendor", "Model-A", 0, kDescription, sizeof kDescription - 1, lib_.module());
    makeCamera();
  }
  void TearDown() override {
    if (camera_ != nullptr) {
      camera_->Quit();
      delete camera_;
    }
  }

  void makeCamera() {
    CameraFunctionTable* table = ref_.acquireFunctionTable();
    ASSERT_NE(table, nullptr);
    handle_ = table->createDevice(7, "user", "secret", 80, "10.0.0.1");
    camera_ = CNetCamera::create(table, handle_, &ref_);
    lib_.reset();
  }

  uint64_t resolve(uint64_t v) const {
    if (v == kHandle) return word(handle_);
    if (v == kCamera) return word(camera_);
    return v;
  }

  testcam::Library lib_{"camera_full"};
  CameraRef ref_;
  CameraHandle handle_ = nullptr;
  INetworkCamera* camera_ = nullptr;
};

// Host-side values, each recognisable in the plugin's record.
int g_dummy;
void* const kUser = &g_dummy;
const char kText[] = "text";
const uint8_t kChunk[4] = {1, 2, 3, 4};
constexpr CameraWord kWide = static_cast<CameraWord>(0x1234567890ll);  // survives only if not truncated

int32_t DH_STDCALL onVideo(CameraContext, const uint8_t*, int32_t, int32_t, uint32_t, uint32_t,
                           const VideoFrameInfo*, int32_t, void*) { return 1; }
int32_t DH_STDCALL onAudio(CameraContext, const uint8_t*, int32_t, int32_t, int32_t, int32_t, const AudioInfo*,
                           void*) { return 1; }
int32_t DH_STDCALL onWord(CameraContext, CameraWord, void*) { return 1; }
int32_t DH_STDCALL onAlarm(CameraContext, uint32_t, int32_t, const char*, int32_t, int32_t, void*) { return 1; }
int32_t DH_STDCALL onAlarmState(CameraContext, int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, void*) {
  return 1;
}
int32_t DH_STDCALL onAux(CameraContext, uint32_t, int32_t, const char*, int32_t, void*) { return 1; }
int32_t DH_STDCALL onAuxState(CameraContext, int32_t, uint32_t, void*) { return 1; }
int32_t DH_STDCALL onMetadata(CameraContext, const char*, int32_t, uint32_t, uint32_t, int32_t, int32_t, void*) {
  return 1;
}
int32_t DH_STDCALL onText(CameraContext, const char*, void*) { return 1; }
int32_t DH_STDCALL onStatus(CameraContext, int32_t, void*) { return 1; }
int32_t DH_STDCALL onErrorLog(const char*, void*) { return 1; }
int32_t DH_STDCALL onImport(CameraContext, void*) { return 1; }

template <class F>
uint64_t fn(F f) {
  return word(reinterpret_cast<void*>(f));
}

// One operation as a host calls it, through the facet it belongs to.
struct Forwarding {
  const char* operation;
  std::function<int64_t(INetworkCamera*)> call;  // answers the operation's result
  const char* entry;                             // entry point it must reach
  std::vector<uint64_t> args;                    // arguments the entry point must receive
  bool textResult;                               // result is the plugin's text pointer
};

int16_t g_channel;

template <class Facet, class F>
std::function<int64_t(INetworkCamera*)> via(F f) {
  return [f](INetworkCamera* c) -> int64_t {
    Facet* facet = c;
    return f(facet);
  };
}

#define OP(Facet, expr) via<Facet>([](Facet* f) -> int64_t { return static_cast<int64_t>(expr); })
#define TEXT_OP(Facet, expr) via<Facet>([](Facet* f) -> int64_t { return static_cast<int64_t>(word(expr)); })

const std::vector<Forwarding>& forwardingCases() {
  static const std::vector<Forwarding> cases = {
      // INetGenDev
      {"GetId", OP(INetGenDev, f->GetId()), "GetId", {kHandle}, false},
      {"GetIP", OP(INetGenDev, f->GetIP()), "GetIP", {kHandle}, false},
      {"GetIPAddr", TEXT_OP(INetGenDev, f->GetIPAddr()), "GetIPAddr", {kHandle}, true},
      {"GetSigPort", OP(INetGenDev, f->GetSigPort()), "GetSigPort", {kHandle}, false},
      {"GetUser", TEXT_OP(INetGenDev, f->GetUser()), "GetUser", {kHandle}, true},
      {"GetPwd", TEXT_OP(INetGenDev, f->GetPwd()), "GetPwd", {kHandle}, true},
      {"GetConfigInfo", OP(INetGenDev, f->GetConfigInfo(11, kWide, 33)), "GetConfigInfo",
       {11, word(kWide), 33, kHandle}, false},
      {"SetCapabilities", OP(INetGenDev, f->SetCapabilities(-1, 0xAABBCCDDu, 0x11223344u, 4)), "SetCapabilities",
       {word(-1), word(0xAABBCCDDu), word(0x11223344u), 4, kHandle}, false},
      {"SET_DeviceBlob", OP(INetGenDev, f->SET_DeviceBlob(kWide, 9)), "SET_DeviceBlob", {word(kWide), 9, kHandle},
       false},
      {"IsCamConnected", OP(INetGenDev, f->IsCamConnected()), "IsCamConnected", {kHandle}, false},
      {"SetAlarmClbk", OP(INetGenDev, f->SetAlarmClbk(onAlarm, onAlarmState, kUser)), "SetAlarmClbk",
       {fn(onAlarm), fn(onAlarmState), word(kUser), kCamera, kHandle}, false},
      {"SetAuxClbk", OP(INetGenDev, f->SetAuxClbk(onAux, onAuxState, kUser)), "SetAuxClbk",
       {fn(onAux), fn(onAuxState), word(kUser), kCamera, kHandle}, false},
      {"SetMetaDataClbk", OP(INetGenDev, f->SetMetaDataClbk(onMetadata, kUser)), "SetMetaDataClbk",
       {fn(onMetadata), word(kUser), kCamera, kHandle}, false},
      {"SetConfigChangedClbk", OP(INetGenDev, f->SetConfigChangedClbk(onText, kUser)), "SetConfigChangedClbk",
       {fn(onText), word(kUser), kCamera, kHandle}, false},
      {"SetFwUploadClbk", OP(INetGenDev, f->SetFwUploadClbk(onStatus, kUser)), "SetFwUploadClbk",
       {fn(onStatus), word(kUser), kCamera, kHandle}, false},
      {"SetDisconnectClbk", OP(INetGenDev, f->SetDisconnectClbk(onWord, kUser)), "SetDisconnectClbk",
       {fn(onWord), word(kUser), kCamera, kHandle}, false},
      {"SetErrorLogClbk", OP(INetGenDev, f->SetErrorLogClbk(onErrorLog, kUser)), "SetErrorLogClbk",
       {fn(onErrorLog), word(kUser), kHandle}, false},
      {"UpdateData", OP(INetGenDev, f->UpdateData()), "UpdateData", {kHandle}, false},
      {"SendMsg", OP(INetGenDev, f->SendMsg(5, -6)), "SendMsg", {5, word(-6), kHandle}, false},
      {"SetIOEnabled", OP(INetGenDev, f->SetIOEnabled(1)), "SetIOEnabled", {1, kHandle}, false},
      {"SetAuxValue", OP(INetGenDev, f->SetAuxValue(3, 4)), "SetAuxValue", {3, 4, kHandle}, false},
      {"DeviceConnect", OP(INetGenDev, f->DeviceConnect()), "DeviceConnect", {kHandle}, false},
      {"DeviceSetToDisconnect", OP(INetGenDev, f->DeviceSetToDisconnect()), "DeviceSetToDisconnect", {kHandle},
       false},
      {"DeviceDisconnect", OP(INetGenDev, f->DeviceDisconnect()), "DeviceDisconnect", {kHandle}, false},
      {"GetConfiguration", OP(INetGenDev, f->GetConfiguration(1, 2, 3, 4, 5, kWide)), "GetConfiguration",
       {1, 2, 3, 4, 5, word(kWide), kHandle}, false},
      {"SendConfiguration", OP(INetGenDev, f->SendConfiguration(kWide, 2)), "SendConfiguration",
       {word(kWide), 2, kHandle}, false},
      {"FirmwareUpgrade", OP(INetGenDev, f->FirmwareUpgrade(kChunk, 4, 400, 1, 3)), "FirmwareUpgrade",
       {word(kChunk), 4, 400, 1, 3, kHandle}, false},
      // INetDomeDev
      {"SetDomeDataClbk", OP(INetDomeDev, f->SetDomeDataClbk(onWord, kUser)), "SetDomeDataClbk",
       {fn(onWord), word(kUser), kCamera, kHandle}, false},
      {"Stop", OP(INetDomeDev, f->Stop()), "Stop", {kHandle}, false},
      {"Move", OP(INetDomeDev, f->Move(2, 50)), "Move", {2, 50, kHandle}, false},
      {"StopPanTilt", OP(INetDomeDev, f->StopPanTilt()), "StopPanTilt", {kHandle}, false},
      {"Zoom", OP(INetDomeDev, f->Zoom(6, -3)), "Zoom", {6, word(-3), kHandle}, false},
      {"SavePreset", OP(INetDomeDev, f->SavePreset(4)), "SavePreset", {4, kHandle}, false},
      {"GoToPreset", OP(INetDomeDev, f->GoToPreset(5)), "GoToPreset", {5, kHandle}, false},
      {"SetDomeAuxState", OP(INetDomeDev, f->SetDomeAuxState(1, 2)), "SetDomeAuxState", {1, 2, kHandle}, false},
      {"SetAutoIris", OP(INetDomeDev, f->SetAutoIris(1)), "SetAutoIris", {1, kHandle}, false},
      {"IncIris", OP(INetDomeDev, f->IncIris(10, 5)), "IncIris", {10, 5, kHandle}, false},
      {"SetAutoFocus", OP(INetDomeDev, f->SetAutoFocus(0)), "SetAutoFocus", {0, kHandle}, false},
      {"IncFocus", OP(INetDomeDev, f->IncFocus(13, 2)), "IncFocus", {13, 2, kHandle}, false},
      {"SetWiperState", OP(INetDomeDev, f->SetWiperState(1)), "SetWiperState", {1, kHandle}, false},
      // The tours swap their two arguments behind the code.
      {"PtzTour18", OP(INetDomeDev, f->PtzTour18(3, 5)), "PtzTour", {18, 5, 3, kHandle}, false},
      {"PtzTour17", OP(INetDomeDev, f->PtzTour17(3, 5)), "PtzTour", {17, 5, 3, kHandle}, false},
      {"SendOSDCommand", OP(INetDomeDev, f->SendOSDCommand(9)), "SendOSDCommand", {9, kHandle}, false},
      {"SetWashDome", OP(INetDomeDev, f->SetWashDome(1)), "SetWashDome", {1, kHandle}, false},
      {"SetThermalDome", OP(INetDomeDev, f->SetThermalDome(2)), "SetThermalDome", {2, kHandle}, false},
      {"ScrollThermalDome", OP(INetDomeDev, f->ScrollThermalDome()), "ScrollThermalDome", {kHandle}, false},
      // INetMotionDev
      {"SetMotionEnabled", OP(INetMotionDev, f->SetMotionEnabled(1)), "SetMotionEnabled", {1, kHandle}, false},
      // INetVideoChan
      {"SetVideoChannel", OP(INetVideoChan, f->SetVideoChannel(3, 2)), "SetVideoChannel", {3, 2, kHandle}, false},
      {"GetVideoChannelIdx", OP(INetVideoChan, f->GetVideoChannelIdx(&g_channel)), "GetVideoChannelIdx",
       {word(&g_channel), kHandle}, false},
      {"GetMountingType", OP(INetVideoChan, f->GetMountingType()), "GetMountingType", {kHandle}, false},
      {"SetMountingType", OP(INetVideoChan, f->SetMountingType(2)), "SetMountingType", {2, kHandle}, false},
      {"SetVideoClbk", OP(INetVideoChan, f->SetVideoClbk(onVideo, kUser)), "SetVideoClbk",
       {fn(onVideo), word(kUser), kCamera, kHandle}, false},
      {"SET_ChannelBlob", OP(INetVideoChan, f->SET_ChannelBlob(kWide, 8)), "SET_ChannelBlob",
       {word(kWide), 8, kHandle}, false},
      // INetAudioDev
      {"SetAudioChannel", OP(INetAudioDev, f->SetAudioChannel(kText)), "SetAudioChannel", {word(kText), kHandle},
       false},
      {"SetAudioClbk", OP(INetAudioDev, f->SetAudioClbk(onAudio, kUser)), "SetAudioClbk",
       {fn(onAudio), word(kUser), kCamera, kHandle}, false},
      {"SendTalk", OP(INetAudioDev, f->SendTalk(kWide, 2, 3)), "SendTalk", {word(kWide), 2, 3, kHandle}, false},
      {"TalkTurnOnOff", OP(INetAudioDev, f->TalkTurnOnOff(1, kWide, 3)), "TalkTurnOnOff",
       {1, word(kWide), 3, kHandle}, false},
      // INetVideoEnc (handle first for the five stream-state operations)
      {"SetToDisconnect", OP(INetVideoEnc, f->SetToDisconnect(2)), "SetToDisconnect", {kHandle, 2}, false},
      {"Disconnect", OP(INetVideoEnc, f->Disconnect(2)), "Disconnect", {kHandle, 2}, false},
      {"IsConnected", OP(INetVideoEnc, f->IsConnected(2)), "IsConnected", {kHandle, 2}, false},
      {"ForceKeyFrame", OP(INetVideoEnc, f->ForceKeyFrame(3)), "ForceKeyFrame", {kHandle, 3}, false},
      {"GetVideoPort", OP(INetVideoEnc, f->GetVideoPort(2)), "GetVideoPort", {2, kHandle}, false},
      {"SetVideoPort", OP(INetVideoEnc, f->SetVideoPort(554, 2)), "SetVideoPort", {554, 2, kHandle}, false},
      {"GetWidth", OP(INetVideoEnc, f->GetWidth(1)), "GetWidth", {1, kHandle}, false},
      {"GetHeight", OP(INetVideoEnc, f->GetHeight(3)), "GetHeight", {3, kHandle}, false},
      {"SetResolution", OP(INetVideoEnc, f->SetResolution(kText, 2)), "SetResolution", {word(kText), 2, kHandle},
       false},
      {"GetAddInfo", OP(INetVideoEnc, f->GetAddInfo(2)), "GetAddInfo", {2, kHandle}, false},
      {"SetAddInfo", OP(INetVideoEnc, f->SetAddInfo(4, 2)), "SetAddInfo", {4, 2, kHandle}, false},
      {"SetProtocol", OP(INetVideoEnc, f->SetProtocol(kText, 1)), "SetProtocol", {word(kText), 1, kHandle}, false},
      {"GetProtocol", TEXT_OP(INetVideoEnc, f->GetProtocol(1)), "GetProtocol", {1, kHandle}, true},
      {"SetUrl", OP(INetVideoEnc, f->SetUrl(kText, 3)), "SetUrl", {word(kText), 3, kHandle}, false},
      {"SET_EncoderBlob", OP(INetVideoEnc, f->SET_EncoderBlob(1, kWide, 3)), "SET_EncoderBlob",
       {1, word(kWide), 3, kHandle}, false},
      {"SET_ProtocolBlob", OP(INetVideoEnc, f->SET_ProtocolBlob(kWide, 2, 3)), "SET_ProtocolBlob",
       {word(kWide), 2, 3, kHandle}, false},
      {"GetUrl", TEXT_OP(INetVideoEnc, f->GetUrl(2)), "GetUrl", {2, kHandle}, true},
      // INetImportVideo
      {"SetImportClbk", OP(INetImportVideo, f->SetImportClbk(1, kWide, 3, onImport, kUser)), "SetImportClbk",
       {1, word(kWide), 3, fn(onImport), word(kUser), kCamera, kHandle}, false},
      {"StartImport", OP(INetImportVideo, f->StartImport(1, 2, 3, 4, 5, 6, 7, kWide)), "StartImport",
       {1, 2, 3, 4, 5, 6, 7, word(kWide), kHandle}, false},
      {"SetImportBandwidth", OP(INetImportVideo, f->SetImportBandwidth(7, 512)), "SetImportBandwidth",
       {7, 512, kHandle}, false},
      {"AbortImport", OP(INetImportVideo, f->AbortImport(7)), "AbortImport", {7, kHandle}, false},
      {"ImportCamRemoteRecording", OP(INetImportVideo, f->ImportCamRemoteRecording(1, 2)),
       "ImportCamRemoteRecording", {1, 2, kHandle}, false},
  };
  return cases;
}

TEST_F(CameraTest, EveryOperationReachesItsEntryPointWithArgumentsInOrderAndItsResult) {
  int64_t distinct = 1000;
  for (const Forwarding& c : forwardingCases()) {
    SCOPED_TRACE(c.operation);
    lib_.reset();
    const int64_t planted = ++distinct;
    lib_.setResult(c.entry, planted);
    const int64_t result = c.call(camera_);

    const std::vector<testcam::Call> calls = lib_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.entry);
    std::vector<uint64_t> expected;
    for (uint64_t v : c.args) expected.push_back(resolve(v));
    EXPECT_EQ(calls[0].args, expected);
    if (c.textResult) {
      // The plugin answers its own entry name as text; the adapter hands that very pointer on.
      EXPECT_STREQ(reinterpret_cast<const char*>(static_cast<uintptr_t>(result)), c.entry);
    } else {
      EXPECT_EQ(result, planted);
    }
  }
}

TEST_F(CameraTest, FacetsLieOneTablePointerApartAndReachTheSameCamera) {
  const auto* base = reinterpret_cast<const char*>(camera_);
  const std::ptrdiff_t p = sizeof(void*);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetGenDev*>(camera_)) - base, 0 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetDomeDev*>(camera_)) - base, 1 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetMotionDev*>(camera_)) - base, 2 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetVideoChan*>(camera_)) - base, 3 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetAudioDev*>(camera_)) - base, 4 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetVideoEnc*>(camera_)) - base, 5 * p);
  EXPECT_EQ(reinterpret_cast<const char*>(static_cast<INetImportVideo*>(camera_)) - base, 6 * p);
  EXPECT_EQ(sizeof(INetworkCamera), 7 * sizeof(void*));
}

TEST_F(CameraTest, RegistrationDataIsAnsweredWithoutCallingThePlugin) {
  EXPECT_EQ(camera_->GetXmlDesc(), static_cast<const void*>(kDescription));
  EXPECT_EQ(camera_->GetDeviceModel(), ref_.model);
  EXPECT_STREQ(camera_->GetDeviceModel(), "Model-A");
  // The vendor text is the model entry itself.
  EXPECT_EQ(static_cast<const void*>(camera_->GetDeviceVendor()), static_cast<const void*>(&ref_));
  EXPECT_STREQ(camera_->GetDeviceVendor(), "TestVendor");
  EXPECT_TRUE(lib_.calls().empty());
}

TEST_F(CameraTest, FailedConnectDisconnectsTheSameStreamBeforeAnswering) {
  struct Case {
    int64_t pluginResult;
    bool disconnects;
  };
  for (const Case c : {Case{7, true}, Case{1, true}, Case{-1, true}, Case{0, false}, Case{20, false}}) {
    SCOPED_TRACE(c.pluginResult);
    lib_.reset();
    lib_.setResult("Connect", c.pluginResult);
    lib_.setResult("Disconnect", 99);  // ignored: Connect's own result reaches the host
    INetVideoEnc* enc = camera_;
    EXPECT_EQ(enc->Connect(2), c.pluginResult);
    const auto calls = lib_.calls();
    ASSERT_EQ(calls.size(), c.disconnects ? 2u : 1u);
    EXPECT_EQ(calls[0].name, "Connect");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{word(handle_), 2}));
    if (c.disconnects) {
      EXPECT_EQ(calls[1].name, "Disconnect");
      EXPECT_EQ(calls[1].args, calls[0].args);
    }
  }
}

TEST_F(CameraTest, SetCodecMapsNamesCaseInsensitivelyAndRefusesUnknownOnesWithoutACall) {
  struct Case {
    const char* name;
    int32_t number;  // -1: refused
  };
  const Case cases[] = {{"MPEG4", 4},   {"h264", 6},         {"H264", 6},    {"JPEG", 8},
                        {"mjpeg", 8},   {"H263", 10},        {"MPEG4-R5", 11}, {"mxpeg", 12},
                        {"Profile Dependent", 100}, {"VP8", -1}, {"", -1},     {"H26", -1},
                        {"JPEG ", -1},  {nullptr, -1}};
  INetVideoEnc* enc = camera_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    lib_.reset();
    lib_.setResult("SetCodec", 0);
    const int32_t result = enc->SetCodec(c.name, 1);
    const auto calls = lib_.calls();
    if (c.number < 0) {
      EXPECT_NE(result, 0);
      EXPECT_TRUE(calls.empty());
    } else {
      EXPECT_EQ(result, 0);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{word(c.number), 1, word(handle_)}));
    }
  }
}

TEST_F(CameraTest, GetCodecNamesTheNumberAndLeavesUnnamedOnesEmpty) {
  struct Case {
    int32_t number;
    const char* name;
  };
  const Case cases[] = {{4, "MPEG4"}, {6, "H264"}, {8, "JPEG"}, {10, "H263"}, {11, "MPEG4-R5"}, {12, "MxPEG"},
                        {100, ""},    {0, ""},     {5, ""},     {7, ""},      {9, ""},          {-1, ""}};
  INetVideoEnc* enc = camera_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    lib_.reset();
    lib_.setResult("GetCodec", c.number);
    const char* name = enc->GetCodec(3);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
    const auto calls = lib_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{3, word(handle_)}));
  }
}

TEST_F(CameraTest, GetVideoChannelNameWritesTheStringOnlyOnSuccess) {
  INetVideoChan* chan = camera_;
  std::string name = "before";
  lib_.setResult("GetVideoChannelName", 2);
  EXPECT_EQ(chan->GetVideoChannelName(name), 2);
  EXPECT_EQ(name, "before");

  lib_.setResult("GetVideoChannelName", 0);
  EXPECT_EQ(chan->GetVideoChannelName(name), 0);
  EXPECT_EQ(name, "Channel One");
  EXPECT_EQ(lib_.calls().back().args.back(), word(handle_));
}

TEST_F(CameraTest, GetDeviceInformationFillsAllFiveStringsOnlyOnSuccess) {
  std::string s[5] = {"a", "b", "c", "d", "e"};
  lib_.setResult("GetDeviceInformation", 7);
  EXPECT_EQ(camera_->GetDeviceInformation(s[0], s[1], s[2], s[3], s[4]), 7);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s[i], std::string(1, static_cast<char>('a' + i)));

  lib_.setResult("GetDeviceInformation", 0);
  EXPECT_EQ(camera_->GetDeviceInformation(s[0], s[1], s[2], s[3], s[4]), 0);
  EXPECT_EQ(s[0], "Vendor");
  EXPECT_EQ(s[1], "Model");
  EXPECT_EQ(s[2], "1.2.3");
  EXPECT_EQ(s[3], "00:11:22:33:44:55");
  EXPECT_EQ(s[4], "record");
  const auto call = lib_.calls().back();
  ASSERT_EQ(call.args.size(), 6u);
  EXPECT_EQ(call.args[5], word(handle_));
}

// A plugin that fills its buffers to the last byte without a terminator must not make the adapter
// read past them (the sanitizer build catches an overread).
TEST_F(CameraTest, UnterminatedPluginBuffersAreCutAtTheirSize) {
  lib_.setFill(kTestCamFillUnterminated);
  lib_.setResult("GetVideoChannelName", 0);
  lib_.setResult("GetDeviceInformation", 0);
  std::string name;
  INetVideoChan* chan = camera_;
  EXPECT_EQ(chan->GetVideoChannelName(name), 0);
  EXPECT_EQ(name, std::string(256, 'x'));
  std::string s[5];
  EXPECT_EQ(camera_->GetDeviceInformation(s[0], s[1], s[2], s[3], s[4]), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], std::string(100, 'x'));
  EXPECT_EQ(s[4], std::string(2048, 'x'));
}

TEST_F(CameraTest, NullDeviceHandleRefusesConnectAndDisconnectButPassesOtherOperationsOn) {
  camera_->Quit();
  delete camera_;
  camera_ = nullptr;
  lib_.setResult("createDevice_0", 0);
  makeCamera();
  ASSERT_EQ(handle_, nullptr);
  INetVideoEnc* enc = camera_;
  EXPECT_EQ(enc->Connect(0), 1);
  EXPECT_EQ(enc->Disconnect(0), 1);
  EXPECT_TRUE(lib_.calls().empty());
  enc->GetWidth(1);
  const auto calls = lib_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{1, 0}));
  // Quit with a null handle gives the table back without calling the plugin.
  camera_->Quit();
  EXPECT_EQ(lib_.calls().size(), 1u);
  EXPECT_EQ(ref_.functionTable, nullptr);
}

TEST_F(CameraTest, QuitQuitsTheDeviceOnceAndGivesTheTableBackOnce) {
  EXPECT_EQ(lib_.liveDevices(), 1);
  ASSERT_EQ(ref_.usersNow(), 1);
  camera_->Quit();
  auto calls = lib_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "Quit");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{word(handle_)}));
  EXPECT_EQ(lib_.liveDevices(), 0);
  EXPECT_EQ(ref_.usersNow(), 0);
  EXPECT_EQ(ref_.functionTable, nullptr);

  // A second Quit and later operations reach neither the plugin nor the model's table.
  camera_->Quit();
  INetVideoEnc* enc = camera_;
  EXPECT_NE(enc->Connect(0), 0);
  EXPECT_EQ(enc->IsConnected(0), 0);
  EXPECT_EQ(enc->GetWidth(0), 0u);
  EXPECT_STREQ(enc->GetCodec(0), "");
  EXPECT_STREQ(enc->GetUrl(0), "");
  EXPECT_EQ(camera_->IsCamConnected(), 0);
  EXPECT_EQ(camera_->UpdateData(), CNetCamera::kQuitResult);
  std::string untouched = "kept";
  INetVideoChan* chan = camera_;
  EXPECT_EQ(chan->GetVideoChannelName(untouched), CNetCamera::kQuitResult);
  EXPECT_EQ(untouched, "kept");
  EXPECT_EQ(lib_.calls().size(), 1u);
  EXPECT_EQ(ref_.usersNow(), 0);
}

TEST_F(CameraTest, TwoCamerasOfOneModelShareOneTableUntilTheLastQuits) {
  INetworkCamera* first = camera_;
  CameraFunctionTable* table = ref_.functionTable;
  makeCamera();
  INetworkCamera* second = camera_;
  EXPECT_EQ(ref_.functionTable, table);
  EXPECT_EQ(ref_.usersNow(), 2);

  first->Quit();
  delete first;
  EXPECT_EQ(ref_.functionTable, table);
  EXPECT_EQ(ref_.usersNow(), 1);
  INetVideoEnc* enc = second;
  lib_.setResult("GetWidth", 640);
  EXPECT_EQ(enc->GetWidth(0), 640u);

  second->Quit();
  delete second;
  EXPECT_EQ(ref_.functionTable, nullptr);
  EXPECT_EQ(ref_.usersNow(), 0);

  // The next camera binds the model's table anew.
  makeCamera();
  EXPECT_NE(ref_.functionTable, nullptr);
  EXPECT_EQ(ref_.usersNow(), 1);
}

TEST_F(CameraTest, DestroyingWithoutQuitKeepsTheModelInUse) {
  delete camera_;
  camera_ = nullptr;
  EXPECT_EQ(ref_.usersNow(), 1);
  EXPECT_NE(ref_.functionTable, nullptr);
  EXPECT_EQ(lib_.liveDevices(), 1);
  EXPECT_TRUE(lib_.calls().empty());
  // Balance by hand so the test leaves nothing behind.
  lib_.dropDevices();
  ref_.releaseFunctionTable();
}

TEST(CameraRefTable, InvalidTableIsNeverHandedOutAndTheNextAcquisitionBindsAgain) {
  testcam::Library lib("camera_no_create1");
  ASSERT_NE(lib.module(), nullptr);
  CameraRef broken;
  describe(broken, "TestVendor", "Model-B", 1, nullptr, 0, lib.module());
  EXPECT_EQ(broken.acquireFunctionTable(), nullptr);
  EXPECT_EQ(broken.functionTable, nullptr);
  EXPECT_EQ(broken.usersNow(), 0);
  CameraRef fine;
  describe(fine, "TestVendor", "Model-A", 0, nullptr, 0, lib.module());
  CameraFunctionTable* table = fine.acquireFunctionTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(fine.acquireFunctionTable(), table);
  EXPECT_EQ(fine.usersNow(), 2);
  fine.releaseFunctionTable();
  fine.releaseFunctionTable();
  EXPECT_EQ(fine.functionTable, nullptr);
  fine.releaseFunctionTable();  // a stray release never drives the count below zero
  EXPECT_EQ(fine.usersNow(), 0);
}

}  // namespace
