// Connecting and disconnecting stream indices, the polling thread's life, and handing the camera's
// callbacks to its protocol objects.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "fake_protocol.h"
#include "host_recorder.h"
#include "panodrv/metadata_writer.h"
#include "panodrv/motion_thread.h"
#include "panodrv/network_camera.h"
#include "panodrv/plugin_thread.h"
#include "tests/support/localhost_name.h"

extern "C" int32_t Connect(void* handle, uint32_t index);

namespace {

// A camera class that builds no protocol objects itself: the test installs them.
struct CountingCamera : CNetworkCamera {
  explicit CountingCamera(const char* host = "127.0.0.1") : CNetworkCamera(1, "u", "p", 80, host) {}
  // Camera classes end the polling thread before their own members go; the fakes note into journal.
  ~CountingCamera() override {
    EndMotionThread();
    for (uint32_t i = 0; i < kStreamCount; ++i) SetConnection(i, nullptr);
  }
  int32_t UpdateData() override {
    ++updates;
    return CNetworkCamera::UpdateData();
  }
  std::shared_ptr<FakeProtocol> install(uint32_t index, int32_t connectResult = 0) {
    auto protocol = std::make_shared<FakeProtocol>(connectResult, &journal, std::to_string(index));
    SetConnection(index, protocol);
    return protocol;
  }
  int updates = 0;
  std::vector<std::string> journal;
};

TEST(CameraConnect, FirstConnectStartsThePollingThreadLastDisconnectEndsIt) {
  CountingCamera camera;
  camera.install(0);
  camera.install(1);
  EXPECT_EQ(camera.Connect(0), 0);
  CNCMotionThread* thread = camera.motionThread.load();
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(camera.Connect(1), 0);
  EXPECT_EQ(camera.motionThread.load(), thread);
  EXPECT_EQ(camera.connectedMask, 3u);

  EXPECT_EQ(camera.Disconnect(0), 0);
  EXPECT_EQ(camera.motionThread.load(), thread);
  EXPECT_EQ(camera.connectedMask, 2u);
  EXPECT_EQ(camera.Disconnect(1), 0);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  EXPECT_EQ(camera.connectedMask, 0u);
}

// A host at its thread limit: the first Connect cannot start the polling thread. The entry point
// answers "Internal Error" instead of letting the exception into the host, and leaves the stream
// as it found it, so that a later Connect starts afresh.
TEST(CameraConnect, NoPollingThreadToBeHadAnswersInternalErrorAndConnectsNothing) {
  CountingCamera camera;
  auto protocol = camera.install(0);
  panodrv::FailNextThreadStarts(1);
  EXPECT_EQ(Connect(&camera, 0), 4);
  EXPECT_EQ(camera.connectedMask, 0u);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  EXPECT_EQ(protocol->connected.load(), 0) << "the stream it had opened is closed again";
  EXPECT_EQ(Connect(&camera, 0), 0);
  EXPECT_NE(camera.motionThread.load(), nullptr);
  EXPECT_EQ(camera.connectedMask, 1u);
}

TEST(CameraConnect, EachFirstConnectStartsANewMetadataWriter) {
  CountingCamera camera;
  HostRecorder host;
  host.registerOn(camera, &camera);
  camera.SetCapabilities(0, 1, 0);  // motion level metadata
  camera.Connect(0);
  camera.Connect(1);
  const auto writer = camera.metadataWriter;
  ASSERT_NE(writer, nullptr);
  EXPECT_TRUE(writer->levelOutput);
  EXPECT_FALSE(writer->boxOutput);
  EXPECT_EQ(writer->width, 100u);
  ASSERT_EQ(host.events.size(), 1u);  // one configuration document for the two connects
  const HostRecorder::Event& document = host.events[0];
  EXPECT_EQ(document.what, "metadata");
  EXPECT_EQ(document.context, &camera);
  EXPECT_EQ(document.values[1], 0);  // the reserved zero
  EXPECT_EQ(document.values[2], 0);  // configuration kind
  EXPECT_EQ(document.text.rfind("<metadata type=\"c\"", 0), 0u);
  EXPECT_NE(document.text.find("MotionLevel"), std::string::npos);
  EXPECT_EQ(document.text.back(), '>');  // sent without its closing line feed
  EXPECT_EQ(document.values[0], int32_t(document.text.size()));

  camera.DisconnectAll();
  camera.metadataWidth = camera.metadataHeight = 10000;
  camera.Connect(2);
  EXPECT_NE(camera.metadataWriter, writer);
  EXPECT_EQ(camera.metadataWriter->width, 10000u);
  EXPECT_EQ(host.events.size(), 2u);
  camera.DisconnectAll();
}

TEST(CameraConnect, ConnectResults) {
  struct Case {
    int32_t protocolResult;
    int32_t expected;
    uint32_t mask;
    bool thread;
  };
  const Case cases[] = {{0, 0, 1, true}, {20, 20, 1, true}, {9, 9, 0, false}, {7, 7, 0, false}};
  for (const Case& c : cases) {
    CountingCamera camera;
    camera.install(0, c.protocolResult);
    EXPECT_EQ(camera.Connect(0), c.expected) << c.protocolResult;
    EXPECT_EQ(camera.connectedMask, c.mask) << c.protocolResult;
    EXPECT_EQ(camera.motionThread.load() != nullptr, c.thread) << c.protocolResult;
  }
  // A stream index without a protocol object counts as connected.
  CountingCamera empty;
  EXPECT_EQ(empty.Connect(2), 0);
  EXPECT_EQ(empty.connectedMask, 4u);
}

TEST(CameraConnect, OutOfRangeIndices) {
  CountingCamera camera;
  camera.install(0);
  EXPECT_EQ(camera.Connect(4), 1);
  EXPECT_EQ(camera.Connect(0xFFFFFFFFu), 1);
  EXPECT_EQ(camera.connectedMask, 0u);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  EXPECT_EQ(camera.Disconnect(4), 1);
  camera.SetToDisconnect(4);
  EXPECT_EQ(camera.ForceKeyFrame(4), 3);
  EXPECT_EQ(camera.ForceKeyFrame(1), 3);  // no protocol object
  EXPECT_EQ(camera.IsConnected(4), 0);
  EXPECT_EQ(camera.updates, 0);
  EXPECT_TRUE(camera.journal.empty());
}

TEST(CameraConnect, DisconnectTellsTheReaderFirstAndPassesTheResult) {
  CountingCamera camera;
  auto protocol = camera.install(2);
  protocol->disconnectResult = 5;
  camera.Connect(2);
  camera.journal.clear();
  EXPECT_EQ(camera.Disconnect(2), 5);
  EXPECT_EQ(camera.journal, (std::vector<std::string>{"2:setToDisconnect", "2:disconnect"}));
}

TEST(CameraConnect, DeviceOperationsCoverEveryStream) {
  CountingCamera camera;
  for (uint32_t i = 0; i < 4; ++i) camera.install(i);
  for (uint32_t i = 0; i < 4; ++i) camera.Connect(i);
  camera.journal.clear();
  EXPECT_EQ(camera.DeviceSetToDisconnect(), 0);
  EXPECT_EQ(camera.journal.size(), 4u);
  EXPECT_EQ(camera.connectedMask, 15u);
  EXPECT_EQ(camera.DeviceDisconnect(), 0);
  EXPECT_EQ(camera.connectedMask, 0u);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  EXPECT_EQ(camera.DeviceConnect(), 0);
}

TEST(CameraConnect, IsCamConnectedSendMsgForceKeyFrame) {
  CountingCamera camera;
  auto first = camera.install(1);
  auto second = camera.install(3);
  EXPECT_FALSE(camera.IsCamConnected());
  EXPECT_EQ(camera.SendMsg(1, 2), 0);  // nobody connected
  camera.Connect(3);
  EXPECT_TRUE(camera.IsCamConnected());
  second->sendMsgResult = 11;
  EXPECT_EQ(camera.SendMsg(4, 5), 11);
  camera.Connect(1);
  first->sendMsgResult = 12;
  EXPECT_EQ(camera.SendMsg(6, 7), 12);  // the first connected index wins
  EXPECT_EQ(camera.journal.back(), "1:sendMsg 6 7");
  second->forceKeyFrameResult = 4;
  EXPECT_EQ(camera.ForceKeyFrame(3), 4);
  camera.DisconnectAll();
}

TEST(CameraConnect, UpdateDataHandsTheCallbacksAndCommits) {
  CountingCamera camera;
  auto protocol = camera.install(1);
  camera.SetResolution("640x480", 1);
  camera.SetVideoChannel(2, 0);
  camera.SetAudioChannel("-1");
  camera.SetMountingType(3);
  EXPECT_EQ(camera.CNetworkCamera::UpdateData(), 0);
  EXPECT_EQ(protocol->video, &CNetworkCamera::OnProtocolVideo);
  EXPECT_EQ(protocol->videoUser, &camera);
  EXPECT_EQ(protocol->audio, &CNetworkCamera::OnProtocolAudio);
  EXPECT_EQ(protocol->audioUser, &camera);
  EXPECT_EQ(protocol->alarm, &CNetworkCamera::OnProtocolAlarm);
  EXPECT_EQ(protocol->alarmState, &CNetworkCamera::OnProtocolAlarmState);
  EXPECT_EQ(protocol->alive, &CNetworkCamera::OnProtocolAlive);
  EXPECT_EQ(protocol->aux, &CNetworkCamera::OnProtocolAux);
  EXPECT_EQ(protocol->auxState, &CNetworkCamera::OnProtocolAuxState);
  EXPECT_EQ(protocol->dome, &CNetworkCamera::OnProtocolDomeData);
  EXPECT_EQ(protocol->metadata, &CNetworkCamera::OnProtocolMetadata);
  EXPECT_EQ(protocol->metadataUser, &camera);
  EXPECT_EQ(protocol->config, &CNetworkCamera::OnProtocolConfigChanged);
  EXPECT_EQ(protocol->configUser, &camera);
  EXPECT_EQ(camera.committedStreams[1].width, 640);
  EXPECT_EQ(camera.committedStreams, camera.streams);
  EXPECT_EQ(camera.committedVideoChannel, 2);
  EXPECT_EQ(camera.committedAudioChannel, 65535);
  EXPECT_EQ(camera.committedMountingType, 3);
  EXPECT_FALSE(camera.addressChanged);
}

TEST(CameraAddress, ResolveAddress) {
  if (!test_support::localhostIsLoopback()) GTEST_SKIP() << test_support::kNoLocalhost;
  CountingCamera camera("localhost");
  EXPECT_EQ(camera.ipText, "127.0.0.1");
  EXPECT_FALSE(camera.ResolveAddress());  // unchanged

  camera.hostName = "192.168.7.9";
  EXPECT_TRUE(camera.ResolveAddress());
  EXPECT_EQ(camera.ipText, "192.168.7.9");
  EXPECT_EQ(camera.ipAddress, 0x0907A8C0u);

  camera.hostName = "no-such-camera.invalid";
  EXPECT_TRUE(camera.ResolveAddress());
  EXPECT_EQ(camera.ipAddress, 0xFFFFFFFFu);
  EXPECT_EQ(camera.ipText, "255.255.255.255");

  // Without a host name the address stays as it is.
  camera.hostName.clear();
  EXPECT_FALSE(camera.ResolveAddress());
}

TEST(CameraAddress, ConnectRebuildsForANewAddress) {
  CountingCamera camera("127.0.0.1");
  camera.CNetworkCamera::UpdateData();
  camera.Connect(0);
  EXPECT_EQ(camera.updates, 0);
  camera.Disconnect(0);
  camera.hostName = "127.0.0.2";
  camera.Connect(0);
  EXPECT_EQ(camera.updates, 1);
  EXPECT_FALSE(camera.addressChanged);
  camera.Disconnect(0);
}

TEST(CameraLifetime, DestructorEndsAPollingThreadThatStillRuns) {
  std::vector<std::string> journal;
  auto camera = std::make_unique<CNetworkCamera>(1, nullptr, nullptr, 0, "127.0.0.1");
  auto protocol = std::make_shared<FakeProtocol>(0, &journal, "0");
  camera->SetConnection(0, protocol);
  camera->Connect(0);
  ASSERT_NE(camera->motionThread.load(), nullptr);
  journal.clear();
  protocol.reset();
  camera.reset();  // must stop and join the thread, then let the protocol object go
  EXPECT_EQ(journal, (std::vector<std::string>{"0:quit"}));
}

TEST(CameraLifetime, NoPollingThreadWhenNotAllowed) {
  CountingCamera camera;
  camera.motionThreadAllowed = false;
  EXPECT_EQ(camera.Connect(0), 0);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  EXPECT_EQ(camera.connectedMask, 1u);
}

// The polling thread runs its first cycle at once, asks the camera whether it is connected, and
// ends with the last disconnect without sitting out the rest of its one-second pace.
TEST(MotionThread, PollsWhileConnectedAndEndsWithTheLastDisconnect) {
  CountingCamera camera;
  auto protocol = camera.install(0);
  camera.SetMotionEnabled(1);  // with nothing to poll the thread runs no cycle
  ASSERT_EQ(camera.Connect(0), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (protocol->isConnectedCalls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(protocol->isConnectedCalls.load(), 0);
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(camera.Disconnect(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
  EXPECT_EQ(camera.motionThread.load(), nullptr);
  const int32_t calls = protocol->isConnectedCalls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(protocol->isConnectedCalls.load(), calls);  // no poll after the end
}

TEST(MotionThread, StopsOnRequestAndWithoutCamera) {
  CNCMotionThread idle(nullptr);  // starts nothing
  EXPECT_FALSE(idle.IsStopRequested());
  CountingCamera camera;
  auto thread = std::make_unique<CNCMotionThread>(&camera);
  thread->RequestStop();
  EXPECT_TRUE(thread->IsStopRequested());
  thread.reset();  // joins
}

}  // namespace
