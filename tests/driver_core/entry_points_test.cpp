// The flat camera entry points: their exports, the lock each takes, Disconnect's and Quit's order,
// and the field readers' answers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "panodrv/network_camera.h"

extern "C" {
// C linkage leaves parameter types out of the symbol name, so the linker cannot notice when a
// declaration here disagrees with its definition. A changed signature has to be changed in this
// block by hand. The handle also moves: it comes first in the connection calls and last from
// SendMsg on.
int32_t Connect(void* handle, uint32_t index);
void SetToDisconnect(void* handle, uint32_t index);
int32_t Disconnect(void* handle, uint32_t index);
int32_t ForceKeyFrame(void* handle, uint32_t index);
int32_t IsConnected(void* handle, uint32_t index);
int32_t IsCamConnected(void* handle);
int32_t DeviceConnect(void* handle);
int32_t DeviceSetToDisconnect(void* handle);
int32_t DeviceDisconnect(void* handle);
int32_t UpdateData(void* handle);
void Quit(void* handle);
int32_t SendMsg(int32_t a, int32_t b, void* handle);
int32_t SetProtocol(const char* text, uint32_t index, void* handle);
int32_t StopPanTilt(void* handle);
uint32_t GetVideoPort(uint32_t index, void* handle);
void SetVideoPort(uint32_t port, uint32_t index, void* handle);
void SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b, void* handle);
int32_t PtzTour(intptr_t a, intptr_t b, intptr_t c, void* handle);
uint32_t GetId(void* handle);
uint32_t GetIP(void* handle);
const char* GetIPAddr(void* handle);
uint32_t GetSigPort(void* handle);
const char* GetUser(void* handle);
const char* GetPwd(void* handle);
int32_t GetMountingType(void* handle);
// The channel comes back through the pointer; the return value is a separate status, 0 in the test
// below.
int32_t GetVideoChannelIdx(int16_t* channel, void* handle);
int32_t GetVideoChannelName(char* buffer, void* handle);
uint32_t GetWidth(uint32_t index, void* handle);
uint32_t GetHeight(uint32_t index, void* handle);
int32_t GetCodec(uint32_t index, void* handle);
const char* GetProtocol(uint32_t index, void* handle);
int32_t GetAddInfo(uint32_t index, void* handle);
const char* GetUrl(uint32_t index, void* handle);
int32_t SetVideoChannel(int32_t channel, uint32_t index, void* handle);
int32_t StartImport(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, void* handle);
}

namespace {

// Notes every operation it is asked for, with whether deviceMutex was held at that moment.
struct ProbeCamera : CNetworkCamera {
  // The arguments are fixed so that FieldReaders can read them back. The journal is borrowed, not
  // owned, and the destructor still writes to it, so it must outlive the camera: the tests declare
  // the journal first and the camera after it.
  explicit ProbeCamera(std::vector<std::string>* journal)
      : CNetworkCamera(42, "admin", "pw", 8080, "10.0.0.5"), journal(journal) {}
  // The override shows that the base destructor is virtual, so deleting through a CNetworkCamera
  // pointer still lands here and leaves its mark in the journal.
  ~ProbeCamera() override { journal->push_back("destroyed"); }

  // The caller blocks in get() until the helper thread has its answer, so the lock state cannot
  // change through the caller while it is being probed. The journal is written back on the calling
  // thread, after the probe.
  void note(const char* operation) {
    // Asked from another thread: try_lock by the owner itself would be undefined.
    const bool free = std::async(std::launch::async, [this] {
                        const bool taken = deviceMutex.try_lock();
                        // A mutex must be released by the thread that took it, so the probe
                        // unlocks inside the lambda. Without this, the first probe of a free mutex
                        // would leave it taken, and an entry point that locks it later would hang.
                        if (taken) deviceMutex.unlock();
                        return taken;
                      }).get();
    // A free mutex gives "Connect", a held one "Connect locked". The expected journals below
    // compare these exact strings.
    journal->push_back(std::string(operation) + (free ? "" : " locked"));
  }
  // The comma operator runs note first and then yields the number. Each operation that returns an
  // integer has a number of its own, so a test can tell that an entry point called the right
  // operation and passed its answer through.
  int32_t DeviceConnect() override { return note("DeviceConnect"), 16; }
  int32_t DeviceSetToDisconnect() override { return note("DeviceSetToDisconnect"), 17; }
  int32_t DeviceDisconnect() override { return note("DeviceDisconnect"), 18; }
  int32_t Connect(uint32_t index) override {
    note("Connect");
    // The note comes before the throw, so the journal has the call even when it fails.
    if (throwOnConnect) throw std::runtime_error("connect failed");
    // The index is part of the answer: Connect(h, 1) must give 20, which shows that the index
    // arrived as well.
    return int32_t(19 + index);
  }
  void SetToDisconnect(uint32_t) override { note("SetToDisconnect"); }
  int32_t Disconnect(uint32_t index) override {
    note("Disconnect");
    // The nested call happens while the entry point still holds the mutex, so it is journaled as
    // "SetToDisconnect locked". That sets it apart from the unlocked call the entry point makes
    // itself beforehand.
    SetToDisconnect(index);
    return 21;
  }
  int32_t ForceKeyFrame(uint32_t) override { return note("ForceKeyFrame"), 22; }
  int32_t IsConnected(uint32_t) override { return note("IsConnected"), 23; }
  bool IsCamConnected() override { return note("IsCamConnected"), true; }
  void Quit() override { note("Quit"); }
  int32_t UpdateData() override { return note("UpdateData"), 35; }
  int32_t SendMsg(int32_t, int32_t) override { return note("SendMsg"), 38; }
  // Records the arguments instead of the lock state, because the test on argument shaping needs to
  // see which speeds arrive.
  int32_t SetPanTiltSpeed(int32_t pan, int32_t tilt) override {
    journal->push_back("SetPanTiltSpeed " + std::to_string(pan) + " " + std::to_string(tilt));
    return 41;
  }
  int32_t PtzTour(intptr_t a, intptr_t b, intptr_t c) override {
    journal->push_back("PtzTour " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c));
    return 64;
  }

  std::vector<std::string>* journal;
  bool throwOnConnect = false;
};

TEST(EntryPoints, PanodrvExportsEveryCameraEntryPoint) {
  // This list is kept by hand and checked in one direction: a listed name that is not exported
  // fails, but a new export that is not listed goes unnoticed.
  static const char* const kNames[] = {"GetId",
                                       "GetIP",
                                       "GetSigPort",
                                       "GetUser",
                                       "GetPwd",
                                       "GetUrl",
                                       "GetVideoChannelName",
                                       "GetVideoChannelIdx",
                                       "GetVideoPort",
                                       "GetProtocol",
                                       "SetVideoPort",
                                       "GetCodec",
                                       "GetWidth",
                                       "GetHeight",
                                       "SetResolution",
                                       "GetAddInfo",
                                       "GetMountingType",
                                       "SetAudioChannel",
                                       "SetMountingType",
                                       "SetAutoIris",
                                       "IncIris",
                                       "SetAutoFocus",
                                       "IncFocus",
                                       "SendTalk",
                                       "TalkTurnOnOff",
                                       "GetDeviceInformation",
                                       "SetVideoClbk",
                                       "SetAudioClbk",
                                       "SetDisconnectClbk",
                                       "SetDomeDataClbk",
                                       "SetAlarmClbk",
                                       "SetAuxClbk",
                                       "SetMetaDataClbk",
                                       "SetConfigChangedClbk",
                                       "SetFwUploadClbk",
                                       "Connect",
                                       "SetToDisconnect",
                                       "Disconnect",
                                       "ForceKeyFrame",
                                       "IsConnected",
                                       "IsCamConnected",
                                       "Quit",
                                       "SetCodec",
                                       "SetProtocol",
                                       "SetUrl",
                                       "SetVideoChannel",
                                       "SetAddInfo",
                                       "UpdateData",
                                       "SetMotionEnabled",
                                       "SendMsg",
                                       "Stop",
                                       "Move",
                                       "StopPanTilt",
                                       "Zoom",
                                       "SavePreset",
                                       "GoToPreset",
                                       "SetDomeAuxState",
                                       "SetWiperState",
                                       "PtzTour",
                                       "SetAuxValue",
                                       "GetIPAddr",
                                       "SetIOEnabled",
                                       "GetConfigInfo",
                                       "SetCapabilities",
                                       "SendOSDCommand",
                                       "SetWashDome",
                                       "SetThermalDome",
                                       "ScrollThermalDome",
                                       "SET_DeviceBlob",
                                       "SET_ChannelBlob",
                                       "SET_EncoderBlob",
                                       "SET_ProtocolBlob",
                                       "DeviceConnect",
                                       "DeviceSetToDisconnect",
                                       "DeviceDisconnect",
                                       "GetConfiguration",
                                       "SendConfiguration",
                                       "SetImportClbk",
                                       "StartImport",
                                       "SetImportBandwidth",
                                       "AbortImport",
                                       "ImportCamRemoteRecording",
                                       "FirmwareUpgrade",
                                       "SetErrorLogClbk",
                                       "getEngineVersion",
                                       "SetProtInt"};
  // RTLD_NOW resolves the plugin's undefined functions at load time, so a missing one fails here
  // with a message from dlerror and not later at a call. Looking names up through this handle
  // searches the plugin and its dependencies, so functions linked into the test program itself
  // cannot stand in for a missing export.
  void* library = dlopen(PANODRV_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  // Has to stop the test: on glibc a null handle means the default search order, and dlsym could
  // then find the names somewhere else.
  ASSERT_NE(library, nullptr) << dlerror();
  for (const char* name : kNames) EXPECT_NE(dlsym(library, name), nullptr) << name;
  EXPECT_EQ(dlsym(library, "CNetworkCamera"), nullptr);  // internals stay hidden
  dlclose(library);
}

// The five calls that connect, disconnect or update hold the mutex while the operation runs. The
// signals and queries run without it, so SetToDisconnect can get through while another thread is
// still inside Connect.
TEST(EntryPoints, DeviceMutexIsTakenExactlyWhereItBelongs) {
  struct Case {
    const char* name;
    std::function<int32_t(void*)> call;
    int32_t result;
    std::vector<std::string> journal;
  };
  // Disconnect shows why order matters. Its entry point calls SetToDisconnect before taking the
  // lock, then Disconnect under it, which gives three journal lines. If it waited for the lock
  // first, it could not signal a Connect that is holding it.
  const Case cases[] = {
      {"Connect", [](void* h) { return Connect(h, 1); }, 20, {"Connect locked"}},
      {"Disconnect",
       [](void* h) { return Disconnect(h, 2); },
       21,
       {"SetToDisconnect", "Disconnect locked", "SetToDisconnect locked"}},
      {"DeviceConnect", [](void* h) { return DeviceConnect(h); }, 16, {"DeviceConnect locked"}},
      {"DeviceDisconnect", [](void* h) { return DeviceDisconnect(h); }, 18, {"DeviceDisconnect locked"}},
      {"UpdateData", [](void* h) { return UpdateData(h); }, 35, {"UpdateData locked"}},
      {"DeviceSetToDisconnect", [](void* h) { return DeviceSetToDisconnect(h); }, 17, {"DeviceSetToDisconnect"}},
      {"SetToDisconnect", [](void* h) { return SetToDisconnect(h, 0), 0; }, 0, {"SetToDisconnect"}},
      {"ForceKeyFrame", [](void* h) { return ForceKeyFrame(h, 0); }, 22, {"ForceKeyFrame"}},
      {"IsConnected", [](void* h) { return IsConnected(h, 0); }, 23, {"IsConnected"}},
      {"IsCamConnected", [](void* h) { return IsCamConnected(h); }, 1, {"IsCamConnected"}},
      {"SendMsg", [](void* h) { return SendMsg(1, 2, h); }, 38, {"SendMsg"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> journal;
    // A fresh camera and journal per case keep one case's entries out of the next comparison.
    ProbeCamera camera(&journal);
    EXPECT_EQ(c.call(&camera), c.result) << c.name;
    EXPECT_EQ(journal, c.journal) << c.name;
    journal.clear();
  }
}

// An operation that throws answers "Internal Error": no exception crosses the C interface into
// the host, and the lock is released on the way out.
TEST(EntryPoints, AnOperationThatThrowsAnswersInternalErrorAndReleasesTheLock) {
  std::vector<std::string> journal;
  ProbeCamera camera(&journal);
  camera.throwOnConnect = true;
  EXPECT_EQ(Connect(&camera, 0), 4);
  // DeviceConnect takes the same mutex, so getting the probe's own 16 back proves that the failed
  // Connect released it.
  EXPECT_EQ(DeviceConnect(&camera), 16);  // would wait forever on a lock left taken
}

TEST(EntryPoints, QuitDisconnectsMarksAndDestroysInThatOrder) {
  std::vector<std::string> journal;
  // Quit takes ownership and destroys the object, so the handle must come from new and must not be
  // used afterwards. A camera on the stack would be destroyed twice.
  Quit(new ProbeCamera(&journal));
  // No entry ends in "locked": unlike the DeviceDisconnect entry point, Quit runs these steps with
  // the mutex free. The mutex is a member of the camera, and destroying a mutex that is still held
  // is undefined.
  EXPECT_EQ(journal, (std::vector<std::string>{"DeviceDisconnect", "Quit", "destroyed"}));

  // The base object: Quit ends a running polling thread and frees everything (checked by the
  // sanitizer build for leaks and use after free).
  auto* camera = new CNetworkCamera(1, nullptr, nullptr, 0, "127.0.0.1");
  // Calls the member directly, not the flat entry point, to get the polling thread going.
  camera->Connect(0);
  // Without a running thread the Quit below would prove nothing about ending one, so the test
  // stops here.
  ASSERT_NE(camera->motionThread.load(), nullptr);
  Quit(camera);
}

// Values are set through the members and read through the flat functions. Stream 1 is used for
// most of them, so a reader that ignored its index and looked at stream 0 would fail.
TEST(EntryPoints, FieldReaders) {
  std::vector<std::string> journal;
  ProbeCamera camera(&journal);
  camera.SetResolution("640x480", 1);
  camera.SetCodec(12, 1);
  camera.SetAddInfo(4, 1);
  camera.SetUrl("http://cam/video", 1);
  camera.SetVideoPort(0xFFFF, 1);
  SetVideoChannel(0x10003, 0, &camera);  // the low 16 bits are the channel

  EXPECT_EQ(GetId(&camera), 42u);
  EXPECT_EQ(GetIP(&camera), 0x0500000Au);
  EXPECT_STREQ(GetIPAddr(&camera), "10.0.0.5");
  EXPECT_EQ(GetSigPort(&camera), 8080u);
  EXPECT_STREQ(GetUser(&camera), "admin");
  EXPECT_STREQ(GetPwd(&camera), "pw");
  // Nothing in this test sets a mounting type, so 1 is what a new camera starts with.
  EXPECT_EQ(GetMountingType(&camera), 1);
  // Starts at a value the call should not produce, so the 3 below must have been written by it:
  // 0x10003 cut to 16 bits is 3.
  int16_t channel = -9;
  EXPECT_EQ(GetVideoChannelIdx(&channel, &camera), 0);
  EXPECT_EQ(channel, 3);
  char name[8] = "keep";
  // With the answer 2 the buffer is left untouched, so a caller cannot count on finding a
  // terminated string in it.
  EXPECT_EQ(GetVideoChannelName(name, &camera), 2);
  EXPECT_STREQ(name, "keep");

  EXPECT_EQ(GetWidth(1, &camera), 640u);
  EXPECT_EQ(GetHeight(1, &camera), 480u);
  EXPECT_EQ(GetCodec(1, &camera), 12);
  EXPECT_EQ(GetAddInfo(1, &camera), 4);
  EXPECT_STREQ(GetUrl(1, &camera), "http://cam/video");
  // A valid stream with no protocol set gives an empty string, while an index out of range gives
  // null further down.
  EXPECT_STREQ(GetProtocol(1, &camera), "");
  // The highest port number checks that the value is not sign-extended: passing through a signed
  // 16-bit type would turn 0xFFFF into 0xFFFFFFFF.
  EXPECT_EQ(GetVideoPort(1, &camera), 0xFFFFu);

  // 0xFFFFFFFF is -1 when read as signed, so it would slip past a bounds check done with signed
  // numbers and read in front of the streams.
  for (uint32_t index : {4u, 7u, 0xFFFFFFFFu}) {
    EXPECT_EQ(GetWidth(index, &camera), 0u);
    EXPECT_EQ(GetHeight(index, &camera), 0u);
    EXPECT_EQ(GetCodec(index, &camera), 0);
    EXPECT_EQ(GetAddInfo(index, &camera), 0);
    // Callers have to be ready for null here, whereas GetUrl answers a bad index with an empty
    // string.
    EXPECT_EQ(GetProtocol(index, &camera), nullptr);
    ASSERT_NE(GetUrl(index, &camera), nullptr);
    EXPECT_STREQ(GetUrl(index, &camera), "");
    EXPECT_EQ(GetVideoPort(index, &camera), 0u);
  }
}

TEST(EntryPoints, ArgumentsAndResultsTheEntryPointsShape) {
  std::vector<std::string> journal;
  ProbeCamera camera(&journal);
  EXPECT_EQ(SetProtocol("RTSP", 0, &camera), 1);
  EXPECT_EQ(camera.streams[0].protocol, "RTSP");
  EXPECT_EQ(SetProtocol("RTSP", 9, &camera), 1);  // 1 whatever the operation answered
  SetCapabilities(1, 0x3, 0x80000000u, 2, &camera);
  // The two halves are joined as high shifted left by 32, or low: 0x80000000 supplies bit 63 and
  // 0x3 supplies bits 0 and 1. The high half must be widened to 64 bits before the shift, or its
  // bits are lost.
  EXPECT_EQ(camera.capabilityMask, 0x8000000000000003ull);
  // Stopping has no operation of its own in the probe: the entry point asks for pan and tilt speed
  // 0 and hands back the 41 from SetPanTiltSpeed.
  EXPECT_EQ(StopPanTilt(&camera), 41);
  EXPECT_EQ(PtzTour(18, 5, 3, &camera), 64);
  // Just two entries, because ProbeCamera does not override the operations behind SetProtocol and
  // SetCapabilities, and those leave no trace in the journal.
  EXPECT_EQ(journal, (std::vector<std::string>{"SetPanTiltSpeed 0 0", "PtzTour 18 5 3"}));
  // The probe has no import operation, so this 2 does not come from it; GetVideoChannelName gives
  // the same answer above.
  EXPECT_EQ(StartImport(1, 2, 3, 4, 5, 6, 7, 8, &camera), 2);
}

}  // namespace
