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

}  // namespace
