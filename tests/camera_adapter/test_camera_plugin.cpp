// A camera plugin for tests: exports every camera entry point (plain names, a few also numbered)
// for several models, records each call with its arguments, and answers what the test sets.
// Chosen entry points are left out of the exports by defining TESTCAM_OMIT_<exported name>.
// With TESTCAM_UPGRADE a device keeps its login and address and reports each FirmwareUpgrade
// through the firmware-upload callback as the test sets it (see TestCamJoinCallbacks).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/camera_abi.h"
#include "tests/camera_adapter/test_camera_control.h"

#ifndef TESTCAM_VENDOR
#define TESTCAM_VENDOR "TestVendor"
#endif
#ifndef TESTCAM_MODEL_COUNT
#define TESTCAM_MODEL_COUNT 2
#endif
#ifndef TESTCAM_MODEL_0
#define TESTCAM_MODEL_0 "Model-A"
#endif
#ifndef TESTCAM_MODEL_1
#define TESTCAM_MODEL_1 "Model-B"
#endif

// TC_OMITTED(name) is 1 when TESTCAM_OMIT_<name> is defined (as 1, the -D default), else 0.
#define TC_CAT(a, b) TC_CAT_I(a, b)
#define TC_CAT_I(a, b) a##b
#define TC_SECOND(a, b, ...) b
#define TC_IS_PROBE(...) TC_SECOND(__VA_ARGS__, 0, )
#define TC_PROBE_1 ~, 1
#define TC_OMITTED(name) TC_IS_PROBE(TC_CAT(TC_PROBE_, TESTCAM_OMIT_##name))
#define TC_IIF(c) TC_CAT(TC_IIF_, c)
#define TC_IIF_0(t, f) f
#define TC_IIF_1(t, f) t
// An omitted entry point still exists but stays hidden, so the library cannot be asked for it.
#define TC_VISIBILITY(name) \
  TC_IIF(TC_OMITTED(name))(__attribute__((visibility("hidden"))), __attribute__((visibility("default"))))
#define TC_UNPAREN(...) __VA_ARGS__

namespace {

// Stream settings as a camera plugin keeps them, one record per stream index.
struct TestStream {
  uint16_t width;
  uint16_t height;
  int32_t codec;
};

struct TestDevice {
  uint32_t id;
  int model;
  std::vector<TestStream> streams{{640, 480, 8}, {1280, 720, 6}, {1920, 1080, 6}, {320, 240, 8}};
  std::string user, password, address;
  FwUploadCallbackFn fwCallback = nullptr;
  void* fwUser = nullptr;
  CameraContext fwContext = nullptr;
};

std::mutex g_mutex;
std::vector<TestCamCall> g_calls;
std::map<std::string, int64_t> g_results;
std::atomic<bool> g_recording{true};
std::atomic<int32_t> g_fill{kTestCamFillTexts};
std::atomic<int32_t> g_live{0};
std::set<TestDevice*> g_devices;  // guarded by g_mutex
std::atomic<TestCamRegistrationHookFn> g_registrationHook{nullptr};
std::atomic<int32_t> g_setProtIntCalls{0};
constexpr size_t kMaxCalls = 1 << 16;

template <class T>
uint64_t word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  }
}

template <class... A>
void record(const char* name, A... args) {
  TestCamCall call{};
  std::snprintf(call.name, sizeof call.name, "%s", name);
  uint64_t words[] = {word(args)..., 0};
  call.argc = static_cast<int32_t>(sizeof...(A));
  for (int i = 0; i < call.argc && i < 12; ++i) call.args[i] = words[i];
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_calls.size() < kMaxCalls) g_calls.push_back(call);
}

int64_t resultOf(const char* name, int64_t fallback) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_results.find(name);
  return it == g_results.end() ? fallback : it->second;
}

// Records the call and answers the result set for the name; texts answer the name itself.
template <class R, class... A>
R answer(const char* name, A... args) {
  if (!g_recording.load(std::memory_order_relaxed)) {
    if constexpr (std::is_pointer_v<R>) {
      return name;
    } else {
      return R{};
    }
  }
  record(name, args...);
  if constexpr (std::is_pointer_v<R>) {
    return name;
  } else {
    return static_cast<R>(resultOf(name, 0));
  }
}

CameraHandle createDevice(const char* name, int model, uint32_t id, const char* user, const char* password,
                          uint16_t port, const char* address) {
  record(name, id, user, password, port, address);
  const int64_t mode = resultOf(name, 1);
  if (mode == 0) return nullptr;
  if (mode == -1) throw std::runtime_error("device creation failed");
  auto* device = new TestDevice();
  device->id = id;
  device->model = model;
  device->user = user != nullptr ? user : "";
  device->password = password != nullptr ? password : "";
  device->address = address != nullptr ? address : "";
  std::lock_guard<std::mutex> lock(g_mutex);
  g_devices.insert(device);
  g_live.fetch_add(1);
  return device;
}

void fillText(char* buffer, size_t size, const char* text, bool ok) {
  if (g_fill.load() == kTestCamFillUnterminated) {
    std::memset(buffer, 'x', size);
    return;
  }
  std::snprintf(buffer, size, "%s", ok ? text : "scribble");
}

}  // namespace

#define TC_ENTRY(name, type, ret, params, args)                                              \
  extern "C" TC_VISIBILITY(name) ret name params { return answer<ret>(#name, TC_UNPAREN args); } \
  static_assert(std::is_same_v<decltype(&name), type>, #name " has the camera interface's type");

#define TC_CREATE(n)                                                                                        \
  extern "C" TC_VISIBILITY(createDevice_##n) CameraHandle createDevice_##n(                                  \
      uint32_t id, const char* user, const char* password, uint16_t port, const char* address) {             \
    return createDevice("createDevice_" #n, n, id, user, password, port, address);                           \
  }                                                                                                          \
  static_assert(std::is_same_v<decltype(&createDevice_##n), CreateDeviceFn>, "createDevice has its type");

// ---- Registration ----

extern "C" TC_VISIBILITY(getEngineVersion) int getEngineVersion() { return kPluginEngineVersion; }

extern "C" TC_VISIBILITY(registerPlugin) void registerPlugin(uint8_t* type, uint8_t* count) {
  *type = kCameraPlugin;
  *count = TESTCAM_MODEL_COUNT;
}

extern "C" TC_VISIBILITY(SetProtInt) void SetProtInt(void* context, AcquireProtocolFn acquire,
                                                       ReleaseProtocolFn release) {
  record("SetProtInt", context, reinterpret_cast<void*>(acquire), reinterpret_cast<void*>(release));
  const int32_t call = g_setProtIntCalls.fetch_add(1);
  if (TestCamRegistrationHookFn hook = g_registrationHook.load()) hook(call);
}

extern "C" TC_VISIBILITY(GetDeviceVendor) void GetDeviceVendor(char* buffer, int32_t size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", TESTCAM_VENDOR);
}
static_assert(std::is_same_v<decltype(&GetDeviceVendor), GetDeviceVendorFn>, "GetDeviceVendor has its type");

namespace {
const char kDesc0[] = "<model index=\"0\"/>";
const char kDesc1[] = "<model index=\"1\"/>";
}  // namespace

extern "C" TC_VISIBILITY(GetDeviceModel_0) void GetDeviceModel_0(char* buffer, int32_t size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", TESTCAM_MODEL_0);
}
extern "C" TC_VISIBILITY(GetDeviceModel_1) void GetDeviceModel_1(char* buffer, int32_t size) {
  std::snprintf(buffer, static_cast<size_t>(size), "%s", TESTCAM_MODEL_1);
}
extern "C" TC_VISIBILITY(GetXmlDesc_0) int32_t GetXmlDesc_0(const void** data, int32_t* size) {
  *data = kDesc0;
  *size = static_cast<int32_t>(sizeof kDesc0 - 1);
  return 0;
}
extern "C" TC_VISIBILITY(GetXmlDesc_1) int32_t GetXmlDesc_1(const void** data, int32_t* size) {
  *data = kDesc1;
  *size = static_cast<int32_t>(sizeof kDesc1 - 1);
  return 0;
}
static_assert(std::is_same_v<decltype(&GetDeviceModel_0), GetDeviceModelFn>, "GetDeviceModel has its type");
static_assert(std::is_same_v<decltype(&GetXmlDesc_0), GetXmlDescFn>, "GetXmlDesc has its type");

// ---- Factory: numbered only, so each model's camera is told apart ----

TC_CREATE(0)
TC_CREATE(1)
TC_CREATE(10)

// ---- Camera entry points, in table order ----

TC_ENTRY(GetId, GetIdFn, uint32_t, (CameraHandle h), (h))
// Model 1 has a numbered GetId of its own; model 0 binds the plain one.
TC_ENTRY(GetId_1, GetIdFn, uint32_t, (CameraHandle h), (h))
TC_ENTRY(GetIP, GetIPFn, uint32_t, (CameraHandle h), (h))
TC_ENTRY(GetSigPort, GetSigPortFn, uint32_t, (CameraHandle h), (h))
#ifndef TESTCAM_UPGRADE
TC_ENTRY(GetUser, GetUserFn, const char*, (CameraHandle h), (h))
TC_ENTRY(GetPwd, GetPwdFn, const char*, (CameraHandle h), (h))
#else
extern "C" TC_VISIBILITY(GetUser) const char* GetUser(CameraHandle h) {
  record("GetUser", h);
  return static_cast<TestDevice*>(h)->user.c_str();
}
extern "C" TC_VISIBILITY(GetPwd) const char* GetPwd(CameraHandle h) {
  record("GetPwd", h);
  return static_cast<TestDevice*>(h)->password.c_str();
}
#endif
TC_ENTRY(GetUrl, GetUrlFn, const char*, (uint32_t i, CameraHandle h), (i, h))

extern "C" TC_VISIBILITY(GetVideoChannelName) int32_t GetVideoChannelName(char* buffer, CameraHandle h) {
  const int32_t result = answer<int32_t>("GetVideoChannelName", buffer, h);
  fillText(buffer, 256, "Channel One", result == 0);
  return result;
}
static_assert(std::is_same_v<decltype(&GetVideoChannelName), GetVideoChannelNameFn>, "type");

extern "C" TC_VISIBILITY(GetVideoChannelIdx) int32_t GetVideoChannelIdx(int16_t* channel, CameraHandle h) {
  const int32_t result = answer<int32_t>("GetVideoChannelIdx", channel, h);
  if (channel != nullptr) *channel = 5;
  return result;
}
static_assert(std::is_same_v<decltype(&GetVideoChannelIdx), GetVideoChannelIdxFn>, "type");

TC_ENTRY(GetVideoPort, GetVideoPortFn, int32_t, (uint32_t i, CameraHandle h), (i, h))
TC_ENTRY(GetProtocol, GetProtocolFn, const char*, (uint32_t i, CameraHandle h), (i, h))
TC_ENTRY(SetVideoPort, SetVideoPortFn, int32_t, (uint32_t p, uint32_t i, CameraHandle h), (p, i, h))
TC_ENTRY(GetCodec, GetCodecFn, int32_t, (uint32_t i, CameraHandle h), (i, h))
// With recording off (benchmarks) it reads the stream record as a real camera plugin does.
extern "C" TC_VISIBILITY(GetWidth) uint32_t GetWidth(uint32_t i, CameraHandle h) {
  if (!g_recording.load(std::memory_order_relaxed)) {
    const auto* device = static_cast<const TestDevice*>(h);
    return device != nullptr && i < device->streams.size() ? device->streams[i].width : 0;
  }
  return answer<uint32_t>("GetWidth", i, h);
}
static_assert(std::is_same_v<decltype(&GetWidth), GetWidthFn>, "type");
TC_ENTRY(GetHeight, GetHeightFn, uint32_t, (uint32_t i, CameraHandle h), (i, h))
TC_ENTRY(SetResolution, SetResolutionFn, int32_t, (const char* t, uint32_t i, CameraHandle h), (t, i, h))
TC_ENTRY(GetAddInfo, GetAddInfoFn, int32_t, (uint32_t i, CameraHandle h), (i, h))
TC_ENTRY(GetMountingType, GetMountingTypeFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(SetAudioChannel, SetAudioChannelFn, int32_t, (const char* t, CameraHandle h), (t, h))
TC_ENTRY(SetMountingType, SetMountingTypeFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(SetAutoIris, SetAutoIrisFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(IncIris, IncIrisFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(SetAutoFocus, SetAutoFocusFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(IncFocus, IncFocusFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(SendTalk, SendTalkFn, int32_t, (CameraWord a, CameraWord b, CameraWord c, CameraHandle h), (a, b, c, h))
TC_ENTRY(TalkTurnOnOff, TalkTurnOnOffFn, int32_t, (CameraWord a, CameraWord b, CameraWord c, CameraHandle h),
         (a, b, c, h))

extern "C" TC_VISIBILITY(GetDeviceInformation) int32_t
    GetDeviceInformation(char* vendor, char* model, char* firmware, char* mac, char* devRecord, CameraHandle h) {
  const int32_t result = answer<int32_t>("GetDeviceInformation", vendor, model, firmware, mac, devRecord, h);
  const bool ok = result == 0;
  fillText(vendor, 100, "Vendor", ok);
  fillText(model, 100, "Model", ok);
  fillText(firmware, 100, "1.2.3", ok);
  fillText(mac, 100, "00:11:22:33:44:55", ok);
  fillText(devRecord, 2048, "record", ok);
  return result;
}
static_assert(std::is_same_v<decltype(&GetDeviceInformation), GetDeviceInformationFn>, "type");

TC_ENTRY(SetVideoClbk, SetVideoClbkFn, int32_t, (VideoCallbackFn f, void* u, CameraContext c, CameraHandle h),
         (reinterpret_cast<void*>(f), u, c, h))
TC_ENTRY(SetAudioClbk, SetAudioClbkFn, int32_t, (AudioCallbackFn f, void* u, CameraContext c, CameraHandle h),
         (reinterpret_cast<void*>(f), u, c, h))
TC_ENTRY(SetDisconnectClbk, SetDisconnectClbkFn, int32_t,
         (DisconnectCallbackFn f, void* u, CameraContext c, CameraHandle h), (reinterpret_cast<void*>(f), u, c, h))
TC_ENTRY(SetDomeDataClbk, SetDomeDataClbkFn, int32_t,
         (DomeDataCallbackFn f, void* u, CameraContext c, CameraHandle h), (reinterpret_cast<void*>(f), u, c, h))
TC_ENTRY(SetAlarmClbk, SetAlarmClbkFn, int32_t,
         (AlarmDescriptionCallbackFn d, AlarmStateCallbackFn s, void* u, CameraContext c, CameraHandle h),
         (reinterpret_cast<void*>(d), reinterpret_cast<void*>(s), u, c, h))
TC_ENTRY(SetAuxClbk, SetAuxClbkFn, int32_t,
         (AuxDescriptionCallbackFn d, AuxStateCallbackFn s, void* u, CameraContext c, CameraHandle h),
         (reinterpret_cast<void*>(d), reinterpret_cast<void*>(s), u, c, h))
TC_ENTRY(SetMetaDataClbk, SetMetaDataClbkFn, int32_t,
         (MetadataCallbackFn f, void* u, CameraContext c, CameraHandle h), (reinterpret_cast<void*>(f), u, c, h))
TC_ENTRY(SetConfigChangedClbk, SetConfigChangedClbkFn, int32_t,
         (ConfigChangedCallbackFn f, void* u, CameraContext c, CameraHandle h), (reinterpret_cast<void*>(f), u, c, h))
#ifndef TESTCAM_UPGRADE
TC_ENTRY(SetFwUploadClbk, SetFwUploadClbkFn, int32_t,
         (FwUploadCallbackFn f, void* u, CameraContext c, CameraHandle h), (reinterpret_cast<void*>(f), u, c, h))
#else
extern "C" TC_VISIBILITY(SetFwUploadClbk) int32_t SetFwUploadClbk(FwUploadCallbackFn f, void* u, CameraContext c,
                                                                    CameraHandle h) {
  record("SetFwUploadClbk", reinterpret_cast<void*>(f), u, c, h);
  auto* device = static_cast<TestDevice*>(h);
  device->fwCallback = f;
  device->fwUser = u;
  device->fwContext = c;
  return static_cast<int32_t>(resultOf("SetFwUploadClbk", 0));
}
#endif
TC_ENTRY(Connect, ConnectFn, int32_t, (CameraHandle h, uint32_t i), (h, i))
TC_ENTRY(SetToDisconnect, SetToDisconnectFn, int32_t, (CameraHandle h, uint32_t i), (h, i))
TC_ENTRY(Disconnect, DisconnectFn, int32_t, (CameraHandle h, uint32_t i), (h, i))
TC_ENTRY(ForceKeyFrame, ForceKeyFrameFn, int32_t, (CameraHandle h, uint32_t i), (h, i))
TC_ENTRY(IsConnected, IsConnectedFn, int32_t, (CameraHandle h, uint32_t i), (h, i))
TC_ENTRY(IsCamConnected, IsCamConnectedFn, int32_t, (CameraHandle h), (h))

extern "C" TC_VISIBILITY(Quit) int32_t Quit(CameraHandle h) {
  record("Quit", h);
  if (h != nullptr) {
    auto* device = static_cast<TestDevice*>(h);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_devices.erase(device);
    delete device;
    g_live.fetch_sub(1);
  }
  return 0;
}
static_assert(std::is_same_v<decltype(&Quit), QuitFn>, "type");

TC_ENTRY(SetCodec, SetCodecFn, int32_t, (int32_t v, uint32_t i, CameraHandle h), (v, i, h))
TC_ENTRY(SetProtocol, SetProtocolFn, int32_t, (const char* t, uint32_t i, CameraHandle h), (t, i, h))
TC_ENTRY(SetUrl, SetUrlFn, int32_t, (const char* t, uint32_t i, CameraHandle h), (t, i, h))
TC_ENTRY(SetVideoChannel, SetVideoChannelFn, int32_t, (int32_t v, uint32_t i, CameraHandle h), (v, i, h))
TC_ENTRY(SetAddInfo, SetAddInfoFn, int32_t, (int32_t v, uint32_t i, CameraHandle h), (v, i, h))
TC_ENTRY(UpdateData, UpdateDataFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(SetMotionEnabled, SetMotionEnabledFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(SendMsg, SendMsgFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(Stop, StopFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(Move, MoveFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(StopPanTilt, StopPanTiltFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(Zoom, ZoomFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(SavePreset, SavePresetFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(GoToPreset, GoToPresetFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(SetDomeAuxState, SetDomeAuxStateFn, int32_t, (int32_t a, uint32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(SetWiperState, SetWiperStateFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(PtzTour, PtzTourFn, int32_t, (int32_t c, int32_t a, int32_t b, CameraHandle h), (c, a, b, h))
TC_ENTRY(SetAuxValue, SetAuxValueFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
#ifndef TESTCAM_UPGRADE
TC_ENTRY(GetIPAddr, GetIPAddrFn, const char*, (CameraHandle h), (h))
#else
extern "C" TC_VISIBILITY(GetIPAddr) const char* GetIPAddr(CameraHandle h) {
  record("GetIPAddr", h);
  return static_cast<TestDevice*>(h)->address.c_str();
}
#endif
TC_ENTRY(SetIOEnabled, SetIOEnabledFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(GetConfigInfo, GetConfigInfoFn, int32_t, (CameraWord a, CameraWord b, CameraWord c, CameraHandle h),
         (a, b, c, h))
TC_ENTRY(SetCapabilities, SetCapabilitiesFn, int32_t,
         (int32_t a, uint32_t lo, uint32_t hi, int32_t b, CameraHandle h), (a, lo, hi, b, h))
TC_ENTRY(SendOSDCommand, SendOSDCommandFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(SetWashDome, SetWashDomeFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(SetThermalDome, SetThermalDomeFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(ScrollThermalDome, ScrollThermalDomeFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(SET_DeviceBlob, SET_DeviceBlobFn, int32_t, (CameraWord a, CameraWord b, CameraHandle h), (a, b, h))
TC_ENTRY(SET_ChannelBlob, SET_ChannelBlobFn, int32_t, (CameraWord a, CameraWord b, CameraHandle h), (a, b, h))
TC_ENTRY(SET_EncoderBlob, SET_EncoderBlobFn, int32_t, (CameraWord a, CameraWord b, CameraWord c, CameraHandle h),
         (a, b, c, h))
TC_ENTRY(SET_ProtocolBlob, SET_ProtocolBlobFn, int32_t,
         (CameraWord a, CameraWord b, CameraWord c, CameraHandle h), (a, b, c, h))
TC_ENTRY(DeviceConnect, DeviceConnectFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(DeviceSetToDisconnect, DeviceSetToDisconnectFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(DeviceDisconnect, DeviceDisconnectFn, int32_t, (CameraHandle h), (h))
TC_ENTRY(GetConfiguration, GetConfigurationFn, int32_t,
         (CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e, CameraWord f, CameraHandle h),
         (a, b, c, d, e, f, h))
TC_ENTRY(SendConfiguration, SendConfigurationFn, int32_t, (CameraWord a, CameraWord b, CameraHandle h), (a, b, h))
TC_ENTRY(SetImportClbk, SetImportClbkFn, int32_t,
         (CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn f, void* u, CameraContext cam, CameraHandle h),
         (a, b, c, reinterpret_cast<void*>(f), u, cam, h))
TC_ENTRY(StartImport, StartImportFn, int32_t,
         (CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5, CameraWord a6, CameraWord a7,
          CameraWord a8, CameraHandle h),
         (a1, a2, a3, a4, a5, a6, a7, a8, h))
TC_ENTRY(SetImportBandwidth, SetImportBandwidthFn, int32_t, (int32_t a, int32_t b, CameraHandle h), (a, b, h))
TC_ENTRY(AbortImport, AbortImportFn, int32_t, (int32_t v, CameraHandle h), (v, h))
TC_ENTRY(ImportCamRemoteRecording, ImportCamRemoteRecordingFn, int32_t, (int32_t a, int32_t b, CameraHandle h),
         (a, b, h))
#ifndef TESTCAM_UPGRADE
TC_ENTRY(FirmwareUpgrade, FirmwareUpgradeFn, int32_t,
         (const uint8_t* d, int32_t l, int32_t t, int32_t last, int32_t more, CameraHandle h), (d, l, t, last, more, h))
#else
namespace {
std::mutex g_fwThreadsMutex;
std::vector<std::thread> g_fwThreads;  // callback threads, joined by TestCamJoinCallbacks
}  // namespace

// Reports the chunk with the result set as "FwCallbackResult" (none set: never reports), after
// "FwCallbackDelayMs", on a thread of its own; with "FwCallbackInline" 1 at once on the caller's
// thread. Quit does not wait for a pending report, so one may arrive after the device is gone.
extern "C" TC_VISIBILITY(FirmwareUpgrade) int32_t FirmwareUpgrade(const uint8_t* d, int32_t l, int32_t t, int32_t last,
                                                                    int32_t more, CameraHandle h) {
  record("FirmwareUpgrade", d, l, t, last, more, h);
  constexpr int64_t kNever = INT64_MIN;
  const int64_t result = resultOf("FwCallbackResult", kNever);
  const auto* device = static_cast<const TestDevice*>(h);
  FwUploadCallbackFn fn = device->fwCallback;
  if (result != kNever && fn != nullptr) {
    void* user = device->fwUser;
    CameraContext context = device->fwContext;
    const auto code = static_cast<int32_t>(result);
    if (resultOf("FwCallbackInline", 0) != 0) {
      fn(context, code, user);
    } else {
      const int64_t delay = resultOf("FwCallbackDelayMs", 0);
      std::lock_guard<std::mutex> lock(g_fwThreadsMutex);
      g_fwThreads.emplace_back([fn, context, code, user, delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        fn(context, code, user);
      });
    }
  }
  return static_cast<int32_t>(resultOf("FirmwareUpgrade", 0));
}
static_assert(std::is_same_v<decltype(&FirmwareUpgrade), FirmwareUpgradeFn>, "type");

// Waits for every pending firmware-upload report; a test calls it before the library goes.
extern "C" DH_EXPORT void TestCamJoinCallbacks() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(g_fwThreadsMutex);
    threads.swap(g_fwThreads);
  }
  for (std::thread& thread : threads) thread.join();
}
#endif
TC_ENTRY(SetErrorLogClbk, SetErrorLogClbkFn, int32_t, (ErrorLogCallbackFn f, void* u, CameraHandle h),
         (reinterpret_cast<void*>(f), u, h))

// ---- Test control ----

extern "C" DH_EXPORT void TestCamReset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_calls.clear();
  g_results.clear();
  g_recording = true;
  g_fill = kTestCamFillTexts;
}

extern "C" DH_EXPORT void TestCamSetResult(const char* name, int64_t value) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_results[name] = value;
}

extern "C" DH_EXPORT void TestCamSetRecording(int32_t on) { g_recording = on != 0; }

extern "C" DH_EXPORT void TestCamSetRegistrationHook(TestCamRegistrationHookFn hook) {
  g_setProtIntCalls = 0;
  g_registrationHook = hook;
}

extern "C" DH_EXPORT void TestCamSetFill(int32_t mode) { g_fill = mode; }

extern "C" DH_EXPORT int32_t TestCamCallCount() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return static_cast<int32_t>(g_calls.size());
}

extern "C" DH_EXPORT int32_t TestCamGetCall(int32_t index, TestCamCall* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (index < 0 || static_cast<size_t>(index) >= g_calls.size()) return 0;
  *out = g_calls[static_cast<size_t>(index)];
  return 1;
}

extern "C" DH_EXPORT int32_t TestCamLiveDevices() { return g_live.load(); }

// Deletes the devices nobody quit, as a test that abandoned a camera on purpose must.
extern "C" DH_EXPORT void TestCamDropDevices() {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (TestDevice* device : g_devices) delete device;
  g_live.fetch_sub(static_cast<int32_t>(g_devices.size()));
  g_devices.clear();
}
