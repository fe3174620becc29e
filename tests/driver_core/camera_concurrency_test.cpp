// Host threads connecting, disconnecting, rebuilding and querying one camera through its entry
// points while a protocol thread delivers into it. Meant for the ThreadSanitizer build, where any
// unsynchronised access fails the test; the plain builds check the camera's state at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake_protocol.h"
#include "host_recorder.h"
#include "panodrv/network_camera.h"

extern "C" {
int32_t Connect(void* handle, uint32_t index);
int32_t SetToDisconnect(void* handle, uint32_t index);
int32_t Disconnect(void* handle, uint32_t index);
int32_t ForceKeyFrame(void* handle, uint32_t index);
int32_t IsConnected(void* handle, uint32_t index);
int32_t IsCamConnected(void* handle);
int32_t UpdateData(void* handle);
int32_t SendMsg(int32_t a, int32_t b, void* handle);
int32_t Quit(void* handle);
int32_t Stop(void* handle);
int32_t Move(int32_t direction, int32_t speed, void* handle);
int32_t StopPanTilt(void* handle);
int32_t Zoom(int32_t type, int32_t speed, void* handle);
void* createDevice_0(uint32_t, const char*, const char*, uint16_t, const char*);
void* createDevice_1(uint32_t, const char*, const char*, uint16_t, const char*);
void* createDevice_2(uint32_t, const char*, const char*, uint16_t, const char*);
}

namespace {

// Builds a new protocol object for every stream on each UpdateData, as a camera class does when
// the settings changed.
struct RebuildingCamera : CNetworkCamera {
  RebuildingCamera() : CNetworkCamera(1, "u", "p", 80, "127.0.0.1") {}
  ~RebuildingCamera() override { EndMotionThread(); }
  int32_t UpdateData() override {
    for (uint32_t i = 0; i < kStreamCount; ++i) SetConnection(i, std::make_shared<FakeProtocol>(i == 3 ? 20 : 0));
    return CNetworkCamera::UpdateData();
  }
};

TEST(CameraConcurrency, ConnectDisconnectRebuildAndDeliverAtOnce) {
  auto* camera = new RebuildingCamera;
  HostRecorder host;
  host.registerOn(*camera, camera);
  camera->SetCodec(6, 0);
  UpdateData(camera);

  constexpr int kRounds = 300;
  std::atomic<bool> stop{false};
  const uint8_t frame[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0x11};

  std::thread delivery([&] {
    while (!stop.load()) {
      CNetworkCamera::OnStreamData(frame, sizeof frame, 0, 0, camera, 0);
      VideoFrameInfo info = freshVideoFrameInfo();
      CNetworkCamera::OnProtocolVideo(frame, sizeof frame, 0, 0, 0, 0, &info, 1, camera);
      CNetworkCamera::OnProtocolAudio(frame, sizeof frame, 0, 0, 0, 2, 0, 0, frame, 4, camera);
      CNetworkCamera::OnProtocolAlarm(5, 1, "input", 0, 2, camera);
      CNetworkCamera::OnProtocolAlarmState(1, 5, 0, 0, 0, camera);
      CNetworkCamera::OnProtocolAlarmState(0, 5, 0, 0, 0, camera);
      CNetworkCamera::OnProtocolAux(6, 1, "relay", 0, camera);
      CNetworkCamera::OnProtocolAuxState(1, 6, camera);
      CNetworkCamera::OnProtocolDomeData(1, camera);
    }
  });
  std::thread queries([&] {
    while (!stop.load()) {
      for (uint32_t i = 0; i < 5; ++i) {
        IsConnected(camera, i);
        ForceKeyFrame(camera, i);
        SetToDisconnect(camera, i);
      }
      IsCamConnected(camera);
      SendMsg(1, 2, camera);
    }
  });
  std::thread first([&] {
    for (int round = 0; round < kRounds; ++round) {
      Connect(camera, 0);
      Disconnect(camera, 0);
    }
  });
  std::thread second([&] {
    for (int round = 0; round < kRounds; ++round) {
      Connect(camera, 3);
      UpdateData(camera);
      Disconnect(camera, 3);
    }
  });
  first.join();
  second.join();
  stop = true;
  delivery.join();
  queries.join();

  EXPECT_EQ(camera->connectedMask, 0u);
  EXPECT_EQ(camera->motionThread.load(), nullptr);
  EXPECT_FALSE(host.frames.empty());
  Quit(camera);
}

// One host thread moves while another stops, on every model: the speeds and the pending half of
// a two-call move are shared by both. Two threads' two-call moves may pair with each other, as
// the protocol allows, but every call sees whole values and the camera ends in a defined state.
TEST(CameraConcurrency, MoveAndStopFromTwoThreadsOnEveryModel) {
  using Factory = void* (*)(uint32_t, const char*, const char*, uint16_t, const char*);
  for (const Factory create : {Factory{&createDevice_0}, Factory{&createDevice_1}, Factory{&createDevice_2}}) {
    void* handle = create(1, "u", "p", 80, "127.0.0.1");
    auto* camera = static_cast<CNetworkCamera*>(handle);
    constexpr int kRounds = 2000;
    std::thread mover([&] {
      for (int i = 0; i < kRounds; ++i) {
        Move(2 + i % 4, 50, handle);
        Move(2 + (i + 1) % 4, 30, handle);
        Zoom(6 + i % 2, 5, handle);
      }
    });
    std::thread stopper([&] {
      for (int i = 0; i < kRounds; ++i) {
        Stop(handle);
        StopPanTilt(handle);
        Move(3, 40, handle);
      }
    });
    mover.join();
    stopper.join();
    // Settled: a stop clears every speed, and a fresh pair of moves applies both halves.
    EXPECT_EQ(Stop(handle), 0);
    EXPECT_EQ(camera->panSpeed + camera->tiltSpeed + camera->zoomSpeed, 0);
    if (Move(3, 60, handle) == 0) {  // one half was still pending
      EXPECT_EQ(Move(3, 60, handle), 15);
    }
    EXPECT_EQ(Move(4, 20, handle), 0);
    EXPECT_EQ(camera->panSpeed, 60);
    EXPECT_EQ(camera->tiltSpeed, 20);
    Quit(handle);
  }
}

}  // namespace
