// The whole road: a host registers its callbacks on an INetworkCamera from PluginMan::NDeviceCreate;
// devhost forwards to the camera plugin's entry points, the camera carries its stream through the
// protocol wrapper and a protocol plugin that devhost loaded, and the protocol plugin's thread
// delivers frames, audio, alarms, aux states, dome data, configuration changes and metadata back
// up to the host's callbacks.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"
#include "host_recorder.h"
#include "tests/protocol/test_protocol_control.h"

namespace {

const std::string kFolder = E2E_PLUGIN_DIR;
const std::string kProtocolPath = kFolder + "/dc_testproto.so";
const std::string kCameraPath = kFolder + "/dc_streamcam.so";
constexpr int kLoadCamerasAndProtocols = 3;

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = DevHost::PluginMan::get_instance();
    ASSERT_EQ(manager->loadAllPlugin(kFolder.c_str(), kLoadCamerasAndProtocols), 3);
    protocolLibrary = dlopen(kProtocolPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(protocolLibrary, nullptr) << dlerror();
    auto control = reinterpret_cast<TestProtoControlFn>(dlsym(protocolLibrary, kTestProtoControlEntry));
    ASSERT_NE(control, nullptr);
    api = control();
    api->clearLog();
    camera = manager->NDeviceCreate(5, "DriverCoreTest", "Streams-0", "user", "secret", 80, "127.0.0.1");
    ASSERT_NE(camera, nullptr);
  }
  void TearDown() override {
    if (camera != nullptr) {
      camera->Quit();
      delete camera;
    }
    if (api != nullptr) {
      EXPECT_EQ(api->liveInstances(), 0);  // every instance had its PQuit
    }
    DevHost::PluginMan::free_instance();
    if (protocolLibrary != nullptr) dlclose(protocolLibrary);
  }

  // One H264 stream on index 0 carried by the test protocol plugin, committed and connected.
  ProtocolHandle connectStream(int32_t expected = 0) {
    INetVideoEnc* encoder = camera;
    EXPECT_EQ(encoder->SetProtocol("DriverCoreProto", 0), 1);
    EXPECT_EQ(encoder->SetCodec("H264", 0), 0);
    EXPECT_EQ(encoder->SetResolution("1920x1080", 0), 0);
    EXPECT_EQ(encoder->SetUrl("rtsp://camera/stream0", 0), 0);
    EXPECT_EQ(encoder->SetVideoPort(554, 0), 0);
    INetGenDev* general = camera;
    EXPECT_EQ(general->UpdateData(), 0);
    EXPECT_EQ(encoder->Connect(0), expected);
    return api->instance(1);
  }

  void deliver(ProtocolHandle instance, TestProtoDelivery delivery) {
    ASSERT_EQ(api->deliver(instance, &delivery), 0);
    ASSERT_EQ(api->waitIdle(instance, 5000), 0);
  }

  std::string log() {
    std::string text(size_t(api->callLog(nullptr, 0)) + 1, '\0');
    api->callLog(text.data(), int32_t(text.size()));
    text.resize(text.size() - 1);
    return text;
  }

  void registerHost() {
    INetVideoChan* channel = camera;
    INetAudioDev* audio = camera;
    INetDomeDev* dome = camera;
    INetGenDev* general = camera;
    channel->SetVideoClbk(&HostRecorder::OnVideo, &host);
    audio->SetAudioClbk(&HostRecorder::OnAudio, &host);
    dome->SetDomeDataClbk(&HostRecorder::OnDome, &host);
    general->SetAlarmClbk(&HostRecorder::OnAlarm, &HostRecorder::OnAlarmState, &host);
    general->SetAuxClbk(&HostRecorder::OnAux, &HostRecorder::OnAuxState, &host);
    general->SetConfigChangedClbk(&HostRecorder::OnConfig, &host);
    general->SetMetaDataClbk(&HostRecorder::OnMetadata, &host);
  }

  DevHost::PluginMan* manager = nullptr;
  void* protocolLibrary = nullptr;
  const TestProtoApi* api = nullptr;
  INetworkCamera* camera = nullptr;
  HostRecorder host;
};

const std::vector<uint8_t> kIdr = {0x00, 0x00, 0x00, 0x01, 0x65, 0xB8, 0x04, 0x20};
const std::vector<uint8_t> kSlice = {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A, 0x02};

TEST_F(EndToEnd, FramesReachTheHostThroughBothDeliveryPaths) {
  registerHost();
  ProtocolHandle instance = connectStream();
  ASSERT_NE(instance, nullptr);
  // The camera handed its settings and itself to PCreateProtocol.
  const std::string calls = log();
  EXPECT_NE(calls.find("PCreateProtocol #1 address=0100007f options=0 user=user"), std::string::npos) << calls;
  EXPECT_NE(calls.find("url=rtsp://camera/stream0 port=554 reserved=0 callback=yes index=0"), std::string::npos);
  EXPECT_NE(calls.find("PSetVideoClbk #1 callback=yes"), std::string::npos);
  EXPECT_NE(calls.find("PConnect #1"), std::string::npos);

  TestProtoDelivery frame;
  frame.kind = kTestDeliverFrame;
  frame.data = kIdr.data();
  frame.length = int32_t(kIdr.size());
  deliver(instance, frame);
  frame.data = kSlice.data();
  frame.length = int32_t(kSlice.size());
  deliver(instance, frame);

  TestProtoDelivery video;
  video.kind = kTestDeliverVideo;
  video.data = kIdr.data();
  video.length = int32_t(kIdr.size());
  video.ints[0] = 33;          // the protocol's value
  video.ints[1] = 0x11223344;  // time stamp
  video.ints[2] = 0x01D9;
  deliver(instance, video);

  ASSERT_EQ(host.frames.size(), 3u);
  for (const HostRecorder::Frame& f : host.frames) {
    EXPECT_EQ(f.context, static_cast<void*>(camera));
    EXPECT_EQ(f.streamIndex, 0);
    EXPECT_EQ(f.info.codec, 6);
    EXPECT_EQ(f.info.width, 1920);
    EXPECT_EQ(f.info.height, 1080);
  }
  EXPECT_EQ(host.frames[0].info.keyFrame, 1);
  EXPECT_EQ(host.frames[0].a3, 0);
  EXPECT_NE(host.frames[0].time, 0u);
  EXPECT_EQ(host.frames[0].info.extWidth, 0);  // the frame path leaves the ext size alone
  EXPECT_EQ(host.frames[1].info.keyFrame, 0);
  EXPECT_EQ(host.frames[1].length, int32_t(kSlice.size()));
  EXPECT_EQ(host.frames[2].a3, 33);
  EXPECT_EQ(host.frames[2].time, 0x01D911223344ull);
  EXPECT_EQ(host.frames[2].info.keyFrame, 1);
  EXPECT_EQ(host.frames[2].info.extWidth, 1920);
  EXPECT_EQ(host.frames[2].info.extHeight, 1080);

  int32_t answers[8] = {};
  ASSERT_EQ(api->callbackResults(instance, answers, 8), 3);
  EXPECT_EQ(answers[0], 1);
  EXPECT_EQ(answers[2], 1);
}

TEST_F(EndToEnd, AudioAlarmsAuxDomeConfigAndMetadataReachTheHost) {
  registerHost();
  INetGenDev* general = camera;
  EXPECT_EQ(general->SetCapabilities(0, 1, 0, 0), 0);  // motion level metadata
  ProtocolHandle instance = connectStream();
  ASSERT_NE(instance, nullptr);
  // The first connection sent the metadata configuration document.
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].what, "metadata");
  EXPECT_EQ(host.events[0].values[2], 0);
  EXPECT_NE(host.events[0].text.find("<resource name=\"MotionLevel\">"), std::string::npos);
  host.events.clear();

  const uint8_t rate[] = {0x80, 0x3E, 0x00, 0x00};  // 16000
  TestProtoDelivery audio;
  audio.kind = kTestDeliverAudio;
  audio.data = kSlice.data();
  audio.length = 4;
  audio.ints[0] = 7;
  audio.ints[3] = 64;  // audio type
  audio.ints[4] = 99;  // value
  audio.ints[5] = 1;   // flag
  audio.extra = rate;
  audio.extraLength = 4;
  deliver(instance, audio);
  ASSERT_EQ(host.audio.size(), 1u);
  EXPECT_EQ(host.audio[0].context, static_cast<void*>(camera));
  EXPECT_EQ(host.audio[0].a3, 7);
  EXPECT_EQ(host.audio[0].info.audioType, 64);
  EXPECT_EQ(host.audio[0].info.value, 99);
  EXPECT_EQ(host.audio[0].info.flag, 1);
  EXPECT_EQ(host.audio[0].info.param2, 2);
  EXPECT_EQ(host.audio[0].info.param3, 100);

  TestProtoDelivery alarm;
  alarm.kind = kTestDeliverAlarm;
  alarm.ints[0] = 50;  // id
  alarm.ints[1] = 1;   // announce
  alarm.ints[3] = 2;   // type
  alarm.text = "Door contact";
  deliver(instance, alarm);
  TestProtoDelivery alarmState;
  alarmState.kind = kTestDeliverAlarmState;
  alarmState.ints[0] = 1;
  alarmState.ints[1] = 50;
  alarmState.ints[2] = 4;
  deliver(instance, alarmState);
  TestProtoDelivery aux;
  aux.kind = kTestDeliverAux;
  aux.ints[0] = 3;
  aux.ints[1] = 1;
  aux.text = "Relay";
  deliver(instance, aux);
  TestProtoDelivery auxState;
  auxState.kind = kTestDeliverAuxState;
  auxState.ints[0] = 1;
  auxState.ints[1] = 3;
  deliver(instance, auxState);
  TestProtoDelivery dome;
  dome.kind = kTestDeliverDomeData;
  dome.ints[0] = 4321;
  deliver(instance, dome);
  TestProtoDelivery config;
  config.kind = kTestDeliverConfigChanged;
  config.text = "<config changed=\"1\"/>";
  deliver(instance, config);
  TestProtoDelivery alive;
  alive.kind = kTestDeliverAlive;
  deliver(instance, alive);
  // Metadata blocks go to the camera class's handling; the base class has none (answers 2).
  TestProtoDelivery metadata;
  metadata.kind = kTestDeliverMetadata;
  metadata.data = kSlice.data();
  metadata.length = 3;
  metadata.ints[3] = 3;
  deliver(instance, metadata);

  std::vector<std::string> seen;
  for (const HostRecorder::Event& e : host.events) {
    EXPECT_EQ(e.context, static_cast<void*>(camera)) << e.what;
    std::string line = e.what;
    if (e.what != "config") {
      for (intptr_t v : e.values) line += " " + std::to_string(v);
    }
    if (!e.text.empty()) line += " " + e.text;
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"alarm 50 1 0 2 Door contact", "alarmState 1 50 2 4 0 0", "aux 3 1 0 Relay",
                                            "auxState 1 3", "dome 4321", "config <config changed=\"1\"/>"}));
  int32_t answers[16] = {};
  ASSERT_EQ(api->callbackResults(instance, answers, 16), 9);
  EXPECT_EQ(answers[7], 1);  // alive
  EXPECT_EQ(answers[8], 2);  // metadata: the base camera's HandleMetadata
}

TEST_F(EndToEnd, FailedConnectLeavesNothingConnected) {
  api->setResult("PConnect", 9);
  ProtocolHandle instance = connectStream(9);
  ASSERT_NE(instance, nullptr);
  INetVideoEnc* encoder = camera;
  EXPECT_EQ(encoder->IsConnected(0), 0);
  INetGenDev* general = camera;
  EXPECT_EQ(general->IsCamConnected(), 0);
  // The adapter cleans up with Disconnect, which tells the reader first.
  const std::string calls = log();
  const size_t connect = calls.find("PConnect #1");
  const size_t setToDisconnect = calls.find("PSetToDisconnect #1", connect);
  const size_t disconnect = calls.find("PDisconnect #1", connect);
  EXPECT_NE(connect, std::string::npos);
  EXPECT_NE(setToDisconnect, std::string::npos);
  EXPECT_LT(setToDisconnect, disconnect);
  api->setResult("PConnect", 0);
}

TEST_F(EndToEnd, ConnectedStreamAnswersAndQuitReleasesTheProtocol) {
  api->setResult("PConnect", 20);  // the protocol's own "connected" counts as connected
  ProtocolHandle instance = connectStream(20);
  ASSERT_NE(instance, nullptr);
  INetVideoEnc* encoder = camera;
  INetGenDev* general = camera;
  EXPECT_EQ(general->IsCamConnected(), 1);
  EXPECT_EQ(encoder->ForceKeyFrame(0), 0);
  EXPECT_EQ(encoder->ForceKeyFrame(1), 3);  // no protocol object on index 1
  EXPECT_EQ(encoder->Connect(4), 1);
  // The protocol plugin cannot go while the camera holds its table.
  EXPECT_EQ(manager->unLoadPlugin(kProtocolPath.c_str()), 0);
  camera->Quit();
  delete camera;
  camera = nullptr;
  const std::string calls = log();
  EXPECT_NE(calls.find("PQuit #1"), std::string::npos);
  EXPECT_LT(calls.find("PDisconnect #1"), calls.find("PQuit #1"));
  EXPECT_EQ(api->liveInstances(), 0);
  EXPECT_EQ(manager->unLoadPlugin(kProtocolPath.c_str()), 1);
  api->setResult("PConnect", 0);
}

TEST_F(EndToEnd, BadFramesAreDroppedWithoutReachingTheHost) {
  registerHost();
  ProtocolHandle instance = connectStream();
  ASSERT_NE(instance, nullptr);
  TestProtoDelivery empty;
  empty.kind = kTestDeliverFrame;
  empty.data = kIdr.data();
  empty.length = 0;
  deliver(instance, empty);
  TestProtoDelivery nothing;
  nothing.kind = kTestDeliverFrame;
  nothing.length = 100;  // no data behind it
  deliver(instance, nothing);
  TestProtoDelivery noRecord;
  noRecord.kind = kTestDeliverVideo;
  noRecord.length = 16;
  deliver(instance, noRecord);
  EXPECT_TRUE(host.frames.empty());
  int32_t answers[4] = {};
  ASSERT_EQ(api->callbackResults(instance, answers, 4), 3);
  // Direct frame delivery answers 0 for what it drops; the video callback answers 1 all the same.
  EXPECT_EQ(answers[0], 0);
  EXPECT_EQ(answers[1], 0);
  EXPECT_EQ(answers[2], 1);
}

// A protocol plugin without PConnect, PIsConnected, PForceKeyFrame and PSetVideoClbk: the stream
// answers "Not Implemented" where it needs them, and nothing calls through a missing entry point.
TEST_F(EndToEnd, ProtocolPluginMissingEntryPointsGivesClearResults) {
  INetVideoEnc* encoder = camera;
  INetGenDev* general = camera;
  EXPECT_EQ(encoder->SetProtocol("DriverCoreBare", 1), 1);
  EXPECT_EQ(encoder->SetCodec("H264", 1), 0);
  EXPECT_EQ(general->UpdateData(), 0);
  EXPECT_EQ(encoder->Connect(1), 2);
  EXPECT_EQ(encoder->IsConnected(1), 0);
  EXPECT_EQ(encoder->ForceKeyFrame(1), 2);
  EXPECT_EQ(general->IsCamConnected(), 0);
  // A stream whose protocol no plugin offers has no protocol object at all.
  EXPECT_EQ(encoder->SetProtocol("NoSuchProtocol", 2), 1);
  EXPECT_EQ(general->UpdateData(), 0);
  EXPECT_EQ(encoder->ForceKeyFrame(2), 3);
}

}  // namespace
