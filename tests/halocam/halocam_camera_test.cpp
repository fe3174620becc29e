// The Halocam camera class against the camera simulator: its CGI requests, the PTZ worker, the
// stream protocol objects it builds and the motion push.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/simulator.h"
#include "tests/support/fake_protocol_plugin.h"
#include "tests/support/host_records.h"
#include "tests/support/http_test_server.h"
#include "panodrv/grandeye_camera.h"
#include "panodrv/plugin_thread.h"

DH_ENTRY int32_t DH_CDECL Connect(void* handle, uint32_t index);
DH_ENTRY CameraHandle DH_CDECL createDevice_0(uint32_t, const char*, const char*, uint16_t, const char*);
DH_ENTRY CameraHandle DH_CDECL createDevice_1(uint32_t, const char*, const char*, uint16_t, const char*);
DH_ENTRY CameraHandle DH_CDECL createDevice_2(uint32_t, const char*, const char*, uint16_t, const char*);

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cret";
constexpr char kBasicCredential[] = "Basic YWRtaW46czNjcmV0";  // admin:s3cret

using host_records::AlarmRecord;

class HalocamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_protocol::install();
    camsim::Config config;
    config.user = kUser;
    config.password = kPassword;
    config.motionPushInterval = 20ms;
    simulator = std::make_unique<camsim::Simulator>(config);
    simulator->start();
  }
  void TearDown() override { fake_protocol::uninstall(); }

  // A camera whose stream 0 is a "Motion Jpeg" stream of the given geometry and size.
  std::unique_ptr<CGrandeyeCamera> makeCamera(int32_t geometry = 2, const char* resolution = "1024x1024",
                                              int16_t channel = 1) {
    auto camera = std::make_unique<CGrandeyeCamera>(7, kUser, kPassword, simulator->port(), "127.0.0.1");
    camera->SetProtocol("Motion Jpeg", 0);
    camera->SetCodec(8, 0);
    camera->SetResolution(resolution, 0);
    camera->SetAddInfo(geometry, 0);
    camera->SetVideoChannel(channel, 0);
    camera->SetVideoPort(simulator->port(), 0);
    EXPECT_EQ(camera->UpdateData(), 0);
    return camera;
  }

  std::vector<std::string> queries(const std::string& path) {
    std::vector<std::string> out;
    for (const camsim::LoggedRequest& request : simulator->log().withPath(path)) out.push_back(request.query);
    return out;
  }

  bool waitForQuery(const std::string& path, const std::string& query, size_t count = 1,
                    std::chrono::milliseconds limit = 3s) {
    return simulator->log().waitForCount(
        [&](const camsim::LoggedRequest& request) { return request.path == path && request.query == query; }, count,
        limit);
  }

  std::unique_ptr<camsim::Simulator> simulator;
};

TEST_F(HalocamTest, CgiRequestsCarryCameraNumberPresetNumberAndLogin) {
  auto camera = makeCamera();  // Panoramic, 1024 wide, channel 1: camera 23
  ASSERT_EQ(camera->cameraNumber.load(), 23);
  struct Case {
    std::function<int32_t(CGrandeyeCamera&)> call;
    std::string path;
    std::string query;
  };
  const Case cases[] = {
      {[](CGrandeyeCamera& c) { return c.GoToPreset(0); }, "/presets/viewpreset.cgi", "camera=23&num=1"},
      {[](CGrandeyeCamera& c) { return c.GoToPreset(9); }, "/presets/viewpreset.cgi", "camera=23&num=10"},
      {[](CGrandeyeCamera& c) { return c.SavePreset(4); }, "/admin/setpreset.cgi", "camera=23&num=5&used=1"},
      {[](CGrandeyeCamera& c) { return c.SetMountingType(2); }, "/admin/setparam.cgi", "mounttype=0"},
      {[](CGrandeyeCamera& c) { return c.SetMountingType(1); }, "/admin/setparam.cgi", "mounttype=1"},
      {[](CGrandeyeCamera& c) { return c.SetMountingType(4); }, "/admin/setparam.cgi", "mounttype=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + "?" + c.query);
    simulator->log().clear();
    EXPECT_EQ(c.call(*camera), 0);
    ASSERT_TRUE(waitForQuery(c.path, c.query));
    const camsim::LoggedRequest request = simulator->log().withPath(c.path).front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("Authorization").value_or(""), kBasicCredential);
    EXPECT_EQ(request.status, 200u);
  }
  EXPECT_EQ(camera->mountingType, 4);

  // Preset numbers at the ends of the host's range count on without overflowing; the camera
  // refuses them, which is no communication error.
  simulator->log().clear();
  EXPECT_EQ(camera->GoToPreset(INT32_MAX), 0);
  EXPECT_TRUE(waitForQuery("/presets/viewpreset.cgi", "camera=23&num=2147483648"));
  EXPECT_EQ(camera->SavePreset(INT32_MIN), 0);
  EXPECT_TRUE(waitForQuery("/admin/setpreset.cgi", "camera=23&num=-2147483647&used=1"));
}

TEST_F(HalocamTest, MountingTypeIsSentOnlyForAPanoramicStream) {
  auto camera = makeCamera(1, "640x480", 0);  // Normal
  EXPECT_EQ(camera->SetMountingType(2), 0);
  EXPECT_EQ(camera->mountingType, 2);
  // A request would have been answered, and so logged, before the call returned.
  EXPECT_TRUE(queries("/admin/setparam.cgi").empty());
}

TEST_F(HalocamTest, FailedRequestsAnswerCommunicationError) {
  auto camera = makeCamera();
  simulator->stop();
  EXPECT_EQ(camera->GoToPreset(0), 7);
  EXPECT_EQ(camera->SavePreset(0), 7);
  EXPECT_EQ(camera->SetMountingType(2), 7);
}

TEST_F(HalocamTest, WorkerRepeatsTheRequestOfTheSetSpeed) {
  auto camera = makeCamera();
  ASSERT_EQ(camera->Connect(0), 0);
  struct Case {
    const char* what;
    std::function<void(CGrandeyeCamera&)> set;
    std::string query;
  };
  const Case cases[] = {
      {"pan right", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(50, 0); }, "camera=23&rtilt=0.0&rpan=-2.0"},
      {"pan left", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(-50, 0); }, "camera=23&rtilt=0.0&rpan=2.0"},
      {"tilt up", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(0, 11); }, "camera=23&rtilt=2.0&rpan=0.0"},
      {"tilt down", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(0, -11); }, "camera=23&rtilt=-2.0&rpan=0.0"},
      {"slow pan", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(5, 0); }, "camera=23&rtilt=0.0&rpan=0.0"},
      {"speeds of 10", [](CGrandeyeCamera& c) { c.SetPanTiltSpeed(10, -10); }, "camera=23&rtilt=0.0&rpan=0.0"},
      {"zoom in", [](CGrandeyeCamera& c) { c.Zoom(6, 5); }, "camera=23&rzoom=-100"},
      {"zoom out", [](CGrandeyeCamera& c) { c.Zoom(7, 5); }, "camera=23&rzoom=100"},
      {"slow zoom", [](CGrandeyeCamera& c) { c.Zoom(6, 1); }, "camera=23&rzoom=0"},
      {"zoom out, lowest speed reversed", [](CGrandeyeCamera& c) { c.Zoom(7, INT32_MIN); }, "camera=23&rzoom=-100"},
      {"move right", [](CGrandeyeCamera& c) { c.Move(3, 100), c.Move(4, 0); }, "camera=23&rtilt=0.0&rpan=-2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set(*camera);
    // Repeated while the speed stays set.
    EXPECT_TRUE(waitForQuery("/com/ptz.cgi", c.query, 2));
    camera->Stop();
    simulator->log().clear();
  }
}

TEST_F(HalocamTest, PanTiltWinsOverZoomAndStopEndsTheRequests) {
  auto camera = makeCamera();
  ASSERT_EQ(camera->Connect(0), 0);
  camera->Zoom(6, 50);
  camera->SetPanTiltSpeed(0, 50);
  ASSERT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=2.0&rpan=0.0", 3));
  camera->SetPanTiltSpeed(0, 0);
  ASSERT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rzoom=-100"));
  camera->Stop();
  std::this_thread::sleep_for(150ms);  // a request sent just before Stop may still arrive
  const size_t settled = queries("/com/ptz.cgi").size();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(queries("/com/ptz.cgi").size(), settled);
  for (const std::string& query : queries("/com/ptz.cgi")) {
    if (query.find("rtilt=2.0") != std::string::npos) continue;
    EXPECT_EQ(query, "camera=23&rzoom=-100");
  }
}

// A Halocam that counts how often its PTZ worker looks at the stream.
struct CountingHalocam : CGrandeyeCamera {
  using CGrandeyeCamera::CGrandeyeCamera;
  bool IsCamConnected() override {
    ++looks;
    return CGrandeyeCamera::IsCamConnected();
  }
  std::atomic<int> looks{0};
};

// With every speed at 0 the worker sends nothing, so it sleeps until a speed is set instead of
// waking ten times a second; once one is, the camera sees the same requests at the same pace.
TEST_F(HalocamTest, IdleWorkerSleepsUntilASpeedIsSet) {
  CountingHalocam camera(7, kUser, kPassword, simulator->port(), "127.0.0.1");
  camera.SetProtocol("Motion Jpeg", 0);
  camera.SetCodec(8, 0);
  camera.SetResolution("1024x1024", 0);
  camera.SetAddInfo(2, 0);
  camera.SetVideoChannel(1, 0);
  camera.motionThreadAllowed = false;  // only the PTZ worker may look at the stream
  ASSERT_EQ(camera.UpdateData(), 0);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(camera.PtzWorkerAlive());
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(camera.looks.load(), 0) << "the idle worker woke up";

  // The first half of a two-call move sets a speed already, and the worker acts on it at once.
  EXPECT_EQ(camera.Move(3, 100), 15);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=-2.0", 2));
  simulator->log().clear();
  std::this_thread::sleep_for(550ms);
  const size_t repeated = queries("/com/ptz.cgi").size();
  EXPECT_GE(repeated, 2u);
  EXPECT_LE(repeated, 6u) << "one request per 100 ms at most";

  camera.Stop();
  std::this_thread::sleep_for(150ms);  // a request sent just before Stop may still arrive
  const int looked = camera.looks.load();
  const size_t settled = queries("/com/ptz.cgi").size();
  std::this_thread::sleep_for(450ms);
  EXPECT_EQ(camera.looks.load(), looked) << "idle again";
  EXPECT_EQ(queries("/com/ptz.cgi").size(), settled);

  camera.Zoom(7, 50);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rzoom=100"));
  // Stopping the worker wakes it from either wait.
  camera.Stop();
  EXPECT_EQ(camera.Disconnect(0), 0);
  EXPECT_FALSE(camera.PtzWorkerAlive());
}

TEST_F(HalocamTest, WorkerSendsNothingWhileNoStreamIsConnected) {
  auto camera = makeCamera();
  fake_protocol::setConnected(false);
  ASSERT_EQ(camera->Connect(0), 0);
  camera->SetPanTiltSpeed(50, 0);
  std::this_thread::sleep_for(250ms);
  EXPECT_TRUE(queries("/com/ptz.cgi").empty());
  fake_protocol::setConnected(true);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=-2.0", 2));
}

TEST_F(HalocamTest, FailedConnectStartsNoWorkerAndConnectedAnswerStartsOne) {
  auto camera = makeCamera();
  fake_protocol::setConnectResult(9);
  EXPECT_EQ(camera->Connect(0), 9);
  EXPECT_FALSE(camera->PtzWorkerAlive());
  // 20 is the protocol's "connected": the stream is open, so PTZ must work.
  fake_protocol::setConnectResult(20);
  EXPECT_EQ(camera->Connect(0), 20);
  EXPECT_TRUE(camera->PtzWorkerAlive());
  camera->SetPanTiltSpeed(-50, 0);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=2.0"));
}

// A host at its thread limit: the PTZ worker cannot start. Connect answers "Internal Error" through
// the entry point instead of an exception, and leaves the stream as it found it.
TEST_F(HalocamTest, NoWorkerToBeHadAnswersInternalErrorAndConnectsNothing) {
  auto camera = makeCamera();
  camera->motionThreadAllowed = false;  // the worker is the only thread Connect starts
  panodrv::FailNextThreadStarts(1);
  EXPECT_EQ(Connect(camera.get(), 0), 4);
  EXPECT_FALSE(camera->PtzWorkerAlive());
  EXPECT_EQ(camera->connectedMask, 0u);
  EXPECT_EQ(fake_protocol::counts().disconnects, 1) << "the stream it had opened is closed again";
  EXPECT_EQ(Connect(camera.get(), 0), 0);
  EXPECT_TRUE(camera->PtzWorkerAlive());
  camera->SetPanTiltSpeed(50, 0);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=-2.0"));
}

TEST_F(HalocamTest, DisconnectWaitsForTheWorkerAndReconnectStartsANewOne) {
  auto camera = makeCamera();
  ASSERT_EQ(camera->Connect(0), 0);
  ASSERT_EQ(camera->Connect(1), 0);  // the second stream shares the running worker
  EXPECT_TRUE(camera->PtzWorkerAlive());
  camera->SetPanTiltSpeed(50, 0);
  ASSERT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=-2.0"));

  EXPECT_EQ(camera->Disconnect(1), 0);
  EXPECT_FALSE(camera->PtzWorkerAlive());  // joined before Disconnect returned
  std::this_thread::sleep_for(150ms);
  const size_t settled = queries("/com/ptz.cgi").size();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(queries("/com/ptz.cgi").size(), settled);

  ASSERT_EQ(camera->Connect(0), 0);
  EXPECT_TRUE(camera->PtzWorkerAlive());
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=23&rtilt=0.0&rpan=-2.0", settled + 2));
}

TEST_F(HalocamTest, SetToDisconnectEndsTheWorkerWithinOnePass) {
  auto camera = makeCamera();
  fake_protocol::setConnected(false);  // the worker is in its 500 ms pause
  ASSERT_EQ(camera->Connect(0), 0);
  std::this_thread::sleep_for(20ms);
  const auto start = std::chrono::steady_clock::now();
  camera->SetToDisconnect(0);
  while (camera->PtzWorkerAlive() && std::chrono::steady_clock::now() - start < 2s) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(camera->PtzWorkerAlive());
  EXPECT_LE(std::chrono::steady_clock::now() - start, 600ms);
  EXPECT_GE(fake_protocol::counts().setToDisconnects, 1);
}

TEST_F(HalocamTest, NoWorkerOutlivesTheCamera) {
  // Connects racing stops from another thread, then destruction while a worker runs: the
  // destructor waits for every worker (a leftover one would touch the freed camera).
  for (int round = 0; round < 5; ++round) {
    auto camera = makeCamera();
    camera->SetPanTiltSpeed(50, 0);
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done) {
        camera->SetToDisconnect(1);
        std::this_thread::yield();
      }
    });
    for (int i = 0; i < 50; ++i) ASSERT_EQ(camera->Connect(i % 2), 0);
    done = true;
    stopper.join();
    ASSERT_EQ(camera->Connect(0), 0);
    camera.reset();
  }
  std::this_thread::sleep_for(150ms);
  const size_t settled = queries("/com/ptz.cgi").size();
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(queries("/com/ptz.cgi").size(), settled);
}

TEST(HalocamCameraNumber, FollowsGeometryWidthAndChannel) {
  struct Case {
    int32_t geometry, width, channel, expected;
  };
  const Case cases[] = {
      // Normal
      {1, 1024, 0, 18}, {1, 2144, 3, 21}, {1, 640, 2, 2},  {1, 320, 1, 9},   {1, 160, 0, 14},
      {1, 1000, 1, 15}, {1, 640, 4, -1},  {1, 1024, 7, -1},
      // Panoramic
      {2, 1024, 0, 22}, {2, 1024, 1, 23}, {2, 2144, 2, 24}, {2, 1000, 0, 6}, {2, 640, 1, 7}, {2, 320, 5, 4},
      // Fish Eye
      {4, 2144, 0, 13}, {4, 1424, 0, 25}, {4, 1024, 3, 12}, {4, 640, 0, 26}, {4, 320, 0, 27}, {4, 1024, 9, 12},
      // Anything else
      {0, 1024, 0, -1}, {3, 640, 0, -1}, {8, 640, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CGrandeyeCamera::CameraNumberFor(c.geometry, c.width, c.channel), c.expected)
        << "geometry " << c.geometry << ", width " << c.width << ", channel " << c.channel;
  }
}

TEST_F(HalocamTest, UpdateDataBuildsTheStreamProtocolForEitherTransport) {
  auto camera = makeCamera();  // Motion Jpeg, camera 23
  std::vector<fake_protocol::Creation> made = fake_protocol::creations();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].protocolName, "Web based");
  EXPECT_EQ(made[0].url, "http://127.0.0.1/mjpg/video.cgi?camera=23");
  EXPECT_EQ(made[0].address, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(made[0].options, 0);
  EXPECT_EQ(made[0].user, kUser);
  EXPECT_EQ(made[0].password, kPassword);
  EXPECT_EQ(made[0].port, simulator->port());
  EXPECT_EQ(made[0].reserved, 0);
  EXPECT_EQ(made[0].frameCallback, reinterpret_cast<void*>(&CNetworkCamera::OnStreamData));
  EXPECT_EQ(made[0].index, 0);
  EXPECT_EQ(made[0].userValue, static_cast<CNetworkCamera*>(camera.get()));
  EXPECT_GE(fake_protocol::counts().videoCallbacksSet, 1);  // the base part handed its callbacks over

  // Nothing changed: the stream keeps its protocol object.
  EXPECT_EQ(camera->UpdateData(), 0);
  EXPECT_EQ(fake_protocol::creations().size(), 1u);

  camera->SetProtocol("Web based", 0);
  camera->SetAddInfo(4, 0);
  camera->SetResolution("1424x1424", 0);
  EXPECT_EQ(camera->UpdateData(), 0);
  made = fake_protocol::creations();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[1].url, "http://127.0.0.1/mjpg/snapshot.cgi?camera=25");
  EXPECT_EQ(made[1].reserved, 1);
  EXPECT_EQ(made[1].frameCallback, nullptr);
  EXPECT_EQ(made[1].userValue, nullptr);
  EXPECT_EQ(camera->cameraNumber.load(), 25);
  EXPECT_EQ(fake_protocol::counts().quits, 1);  // the replaced object is gone

  // Neither a codec other than JPEG nor another transport gives this camera a stream object.
  camera->SetCodec(6, 0);
  EXPECT_EQ(camera->UpdateData(), 0);
  camera->SetCodec(8, 0);
  camera->SetProtocol("RTSP", 0);
  EXPECT_EQ(camera->UpdateData(), 0);
  EXPECT_EQ(fake_protocol::creations().size(), 2u);
  EXPECT_EQ(camera->cameraNumber.load(), 25);
}

TEST_F(HalocamTest, MotionPushReachesTheAlarmStateOfMotionAreaZero) {
  auto camera = makeCamera();
  AlarmRecord alarms;
  camera->SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  EXPECT_EQ(camera->RegisterMotionAreas(), 0);
  ASSERT_EQ(alarms.descriptions.size(), 1u);
  EXPECT_EQ(alarms.descriptions[0].id, 0u);
  EXPECT_EQ(alarms.descriptions[0].added, 1);
  EXPECT_EQ(alarms.descriptions[0].name, "Motion area 0");
  EXPECT_EQ(alarms.descriptions[0].type, 0);

  auto pollUntilState = [&](int32_t state) {
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(camera->PollMotionData(), 0);
      const auto states = alarms.statesNow();
      if (!states.empty() && states.back().state == state) return true;
    }
    return false;
  };
  simulator->camera().setAlarm(true);
  ASSERT_TRUE(pollUntilState(1));
  EXPECT_EQ(alarms.statesNow().back().id, 0u);
  EXPECT_EQ(alarms.statesNow().back().type, 0);
  EXPECT_NE(camera->motionSocket, panodrv::kInvalidSocket);  // kept between polls
  simulator->camera().setAlarm(false);
  ASSERT_TRUE(pollUntilState(0));
  // One request: every later poll read the camera's pushes on the kept connection.
  EXPECT_EQ(queries("/io/motiondata.cgi").size(), 1u);
  EXPECT_EQ(alarms.statesNow().size(), 2u);  // unchanged states are not reported again

  simulator->stop();
  int32_t result = 0;
  for (int i = 0; i < 5 && result == 0; ++i) result = camera->PollMotionData();
  EXPECT_EQ(result, 7);
  EXPECT_EQ(camera->motionSocket, panodrv::kInvalidSocket);  // the next poll opens a new one
}

TEST(HalocamMotion, AnswerWithBothTextsCountsAsAlarm) {
  devhost_test::HttpTestServer server;
  server.setDefaultScript(devhost_test::HttpScript()
                              .readRequest()
                              .send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nalarm=0\r\nalarm=1\r\n")
                              .hold());
  CGrandeyeCamera camera(1, kUser, kPassword, server.port(), "127.0.0.1");
  AlarmRecord alarms;
  camera.SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  camera.RegisterMotionAreas();
  EXPECT_EQ(camera.PollMotionData(), 0);
  const auto states = alarms.statesNow();
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].state, 1);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].rfind("GET /io/motiondata.cgi HTTP/1.0\r\n", 0), 0u);
  server.stop();
}

}  // namespace

// The factory's Halocam, created with signalling port 0, speaks to the camera's default HTTP port:
// its CGI URLs carry no port at all.
TEST(HalocamFactory, ModelZeroIsAHalocamAndPortZeroLeavesThePortOut) {
  std::unique_ptr<CNetworkCamera> halocam(
      static_cast<CNetworkCamera*>(createDevice_0(3, kUser, kPassword, 0, "127.0.0.1")));
  std::unique_ptr<CNetworkCamera> evoMini(static_cast<CNetworkCamera*>(createDevice_1(4, "u", "p", 80, "127.0.0.1")));
  std::unique_ptr<CNetworkCamera> evolution(
      static_cast<CNetworkCamera*>(createDevice_2(5, "u", "p", 80, "127.0.0.1")));
  ASSERT_NE(dynamic_cast<CGrandeyeCamera*>(halocam.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CGrandeyeCamera*>(evoMini.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CGrandeyeCamera*>(evolution.get()), nullptr);
  EXPECT_EQ(halocam->deviceId, 3);
  EXPECT_EQ(halocam->sigPort, 0);
  EXPECT_STREQ(halocam->userName, kUser);

  camsim::Config config;
  config.user = kUser;
  config.password = kPassword;
  config.port = 80;
  camsim::Simulator simulator(config);
  try {
    simulator.start();
  } catch (const std::exception& error) {
    GTEST_SKIP() << "port 80 is not available here: " << error.what();
  }
  EXPECT_EQ(halocam->GoToPreset(0), 0);
  ASSERT_TRUE(simulator.log().waitFor(
      [](const camsim::LoggedRequest& request) { return request.path == "/presets/viewpreset.cgi"; }, 3s));
  const camsim::LoggedRequest request = simulator.log().withPath("/presets/viewpreset.cgi").front();
  EXPECT_EQ(request.query, "camera=0&num=1");
  EXPECT_EQ(request.header("Host").value_or(""), "127.0.0.1");
}
