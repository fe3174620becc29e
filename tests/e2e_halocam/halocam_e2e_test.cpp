// A Halocam end to end: the manager loads the build's plugin folder (the camera plugin and the
// "Web based" protocol plugin), creates the camera and drives it against the camera simulator.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camsim/simulator.h"
#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"

namespace {

using namespace std::chrono_literals;
using DevHost::PluginMan;

constexpr char kUser[] = "operator";
constexpr char kPassword[] = "pa55word";

// Linux lists one directory per thread in /proc/self/task; the dot test skips "." and "..". The
// result is 0 if the directory cannot be opened.
size_t threadCount() {
  size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
    ::closedir(tasks);
  }
  return count;
}

// Polls every 5 ms until the predicate holds. The predicate runs before the clock is checked, so
// it is tried at least once, and false is returned only after a failed try past the limit.
template <class Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What the host's callbacks received.
struct Host {
  // Atomic because the test polls these values while onVideo may be running on another thread.
  std::atomic<int> frames{0};
  std::atomic<int> badFrames{0};
  std::atomic<int> lastCodec{0};
  // Starts at -1 so that "nothing received" differs from a reported 0.
  std::atomic<int> lastKeyFrame{-1};
  std::atomic<void*> lastContext{nullptr};
  std::mutex mutex;
  std::vector<std::pair<uint32_t, int32_t>> alarmStates;  // (alarm, state)
  std::vector<std::string> alarmNames;

  static int32_t DH_STDCALL onVideo(CameraContext context, const uint8_t* data, int32_t length, int32_t,
                                    uint32_t, uint32_t, const VideoFrameInfo* info, int32_t streamIndex,
                                    void* user) {
    Host* host = static_cast<Host*>(user);
    // A whole JPEG starts with FF D8 and ends with FF D9. The length test comes first and keeps
    // the four index reads inside the buffer.
    const bool jpeg = length > 4 && data[0] == 0xFF && data[1] == 0xD8 && data[length - 2] == 0xFF &&
                      data[length - 1] == 0xD9;
    if (!jpeg || streamIndex != 0 || info == nullptr) ++host->badFrames;
    if (info != nullptr) {
      host->lastCodec = info->codec;
      host->lastKeyFrame = info->keyFrame;
    }
    host->lastContext = context;
    // Counted last: once a test sees frames reach 5, the codec, key frame flag, context and bad
    // frame count of those five are already stored.
    ++host->frames;
    return 1;
  }
  static int32_t DH_STDCALL onAlarmDescription(CameraContext, uint32_t, int32_t added, const char* name, int32_t,
                                               int32_t, void* user) {
    Host* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(host->mutex);
    // Removals are ignored, so the list holds each description ever added, and a repeated one
    // shows up twice.
    if (added) host->alarmNames.emplace_back(name != nullptr ? name : "");
    return 1;
  }
  static int32_t DH_STDCALL onAlarmState(CameraContext, int32_t state, uint32_t alarm, int32_t, int32_t, int32_t,
                                         int32_t, void* user) {
    Host* host = static_cast<Host*>(user);
    std::lock_guard<std::mutex> lock(host->mutex);
    host->alarmStates.emplace_back(alarm, state);
    return 1;
  }
  // Searches the whole history, not just the latest state, so a short-lived state is still found
  // after it has changed again.
  bool sawAlarmState(uint32_t alarm, int32_t state) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& entry : alarmStates) {
      if (entry.first == alarm && entry.second == state) return true;
    }
    return false;
  }
};

class HalocamEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    camsim::Config config;
    config.user = kUser;
    config.password = kPassword;
    // One frame every 10 ms, so waiting for a handful of frames takes a small part of the 5 s
    // limit.
    config.fps = 100;
    config.ringFrames = 8;
    config.motionPushInterval = 50ms;
    simulator = std::make_unique<camsim::Simulator>(config);
    simulator->start();
    // Taken after the simulator has started and before the plugins load, so the simulator's
    // running threads belong to the baseline and the camera's do not.
    threadsBefore = threadCount();
    manager = PluginMan::get_instance();
    ASSERT_GE(manager->loadAllPlugin(DEVHOST_PLUGIN_DIR, kLoadCameraPlugins | kLoadProtocolPlugins), 2);
    camera = manager->NDeviceCreate(1, "Grandeye", "Halocam", kUser, kPassword, simulator->port(), "127.0.0.1");
    ASSERT_NE(camera, nullptr);
  }

  // The camera goes first, because it came from the manager and must not outlive it. The simulator
  // stops last, so the camera still has its peer while it shuts down. GoogleTest also runs this
  // after a failed SetUp, when camera may be null.
  void TearDown() override {
    quitCamera();
    PluginMan::free_instance();
    simulator->stop();
  }

  // Resetting the pointer makes a second call harmless: a test may quit the camera itself before
  // TearDown does so again.
  void quitCamera() {
    if (camera == nullptr) return;
    camera->Quit();
    delete camera;
    camera = nullptr;
  }

  // Stream 0 as the host sets up a Halocam: JPEG of the given transport, Normal geometry, 640 wide.
  void setUpStream(const char* transport) {
    camera->SetProtocol(transport, 0);  // answers 1 whatever it did
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // line.
    ASSERT_EQ(camera->SetCodec("JPEG", 0), 0);
    ASSERT_EQ(camera->SetResolution("640x480", 0), 0);
    ASSERT_EQ(camera->SetAddInfo(1, 0), 0);
    ASSERT_EQ(camera->SetVideoChannel(0, 0), 0);
    ASSERT_EQ(camera->SetVideoPort(simulator->port(), 0), 0);
    camera->SetVideoClbk(&Host::onVideo, &host);
    camera->SetAlarmClbk(&Host::onAlarmDescription, &Host::onAlarmState, &host);
    // Comes after all the settings and callbacks, so one update covers the complete stream setup.
    ASSERT_EQ(camera->UpdateData(), 0);
  }

  // Both path and query must match exactly, including the order of the parameters. Waits up to 5 s
  // for count such requests.
  bool waitForQuery(const std::string& path, const std::string& query, size_t count = 1) {
    return simulator->log().waitForCount(
        [&](const camsim::LoggedRequest& request) { return request.path == path && request.query == query; }, count,
        5s);
  }

  std::unique_ptr<camsim::Simulator> simulator;
  size_t threadsBefore = 0;
  PluginMan* manager = nullptr;
  INetworkCamera* camera = nullptr;
  Host host;
};

TEST_F(HalocamEndToEnd, JpegFramesOfEitherTransportReachTheHostAsKeyFrames) {
  struct Case {
    const char* transport;
    const char* path;
  };
  for (const Case& c : {Case{"Motion Jpeg", "/mjpg/video.cgi"}, Case{"Web based", "/mjpg/snapshot.cgi"}}) {
    SCOPED_TRACE(c.transport);
    // Both passes share one host, so the count restarts; otherwise frames of the first transport
    // would satisfy the wait of the second.
    host.frames = 0;
    setUpStream(c.transport);
    const int32_t connected = camera->Connect(0);
    // 0 and 20 are both accepted as a successful connect.
    EXPECT_TRUE(connected == 0 || connected == 20) << connected;
    ASSERT_TRUE(eventually([&] { return host.frames >= 5; })) << host.frames;
    EXPECT_EQ(host.badFrames, 0);
    EXPECT_EQ(host.lastCodec, 8);
    EXPECT_EQ(host.lastKeyFrame, 1);
    EXPECT_EQ(host.lastContext, static_cast<void*>(camera));
    EXPECT_NE(camera->IsConnected(0), 0);
    // Filtering by path proves that the transport used its own address on the simulator, which the
    // frames alone would not show.
    const auto requests = simulator->log().withPath(c.path);
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().query, "camera=0");
    EXPECT_EQ(requests.front().status, 200u);
    EXPECT_EQ(camera->Disconnect(0), 0);
    camera->SetProtocol("", 0);  // the next transport counts as a change
  }
}

TEST_F(HalocamEndToEnd, PtzCallsBecomeTheWorkersRequestsAndPresetsCountFromOne) {
  setUpStream("Motion Jpeg");
  ASSERT_EQ(camera->Connect(0), 0);
  ASSERT_TRUE(eventually([&] { return camera->IsCamConnected() != 0; }));

  // The host sends a pan-tilt move as two calls; the second applies both.
  EXPECT_EQ(camera->Move(3, 100), 15);
  EXPECT_EQ(camera->Move(4, 0), 0);
  // The count of 2 demands the same request at least twice from one pair of Move calls, so sending
  // it just once would fail. Zoom below is held to the same rule.
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=0&rtilt=0.0&rpan=-2.0", 2));
  EXPECT_EQ(camera->Stop(), 0);
  EXPECT_EQ(camera->Zoom(7, 50), 0);
  EXPECT_TRUE(waitForQuery("/com/ptz.cgi", "camera=0&rzoom=100", 2));
  EXPECT_EQ(camera->Stop(), 0);

  // The host counts presets from 0 and the requests count from 1: preset 0 is viewed as num=1, and
  // preset 2 is saved as num=3.
  EXPECT_EQ(camera->GoToPreset(0), 0);
  EXPECT_TRUE(waitForQuery("/presets/viewpreset.cgi", "camera=0&num=1"));
  EXPECT_EQ(camera->SavePreset(2), 0);
  EXPECT_TRUE(waitForQuery("/admin/setpreset.cgi", "camera=0&num=3&used=1"));
  // Saving preset 3 must not change which one was viewed last. The fallback -1 turns "none viewed"
  // into a plain mismatch instead of an exception.
  EXPECT_EQ(simulator->camera().lastViewedPreset(0).value_or(-1), 1);
}

TEST_F(HalocamEndToEnd, MotionAlarmReachesTheHostAsAlarmZero) {
  setUpStream("Motion Jpeg");
  ASSERT_EQ(camera->SetMotionEnabled(1), 0);
  // Raised before connecting, so the alarm is already active when the camera first asks or is told
  // about it.
  simulator->camera().setAlarm(true);
  ASSERT_EQ(camera->Connect(0), 0);
  EXPECT_TRUE(eventually([&] { return host.sawAlarmState(0, 1); }));
  {
    // The list is read while callbacks may still add to it. The inner block frees the lock before
    // the next wait, because sawAlarmState takes the same mutex and would block on it.
    std::lock_guard<std::mutex> lock(host.mutex);
    EXPECT_EQ(host.alarmNames, std::vector<std::string>{"Motion area 0"});
  }
  simulator->camera().setAlarm(false);
  EXPECT_TRUE(eventually([&] { return host.sawAlarmState(0, 0); }));
}

TEST_F(HalocamEndToEnd, QuitEndsEveryThreadAndReleasesThePlugin) {
  setUpStream("Motion Jpeg");
  ASSERT_EQ(camera->SetMotionEnabled(1), 0);
  ASSERT_EQ(camera->Connect(0), 0);
  // Frames and a PTZ request must be seen first, so that the work Quit has to end is really under
  // way.
  ASSERT_TRUE(eventually([&] { return host.frames >= 3; }));
  camera->Move(3, 100);
  camera->Move(4, 0);
  ASSERT_TRUE(waitForQuery("/com/ptz.cgi", "camera=0&rtilt=0.0&rpan=-2.0"));
  // Without this check the equality after Quit could pass simply because no thread had ever been
  // started.
  EXPECT_GT(threadCount(), threadsBefore);

  quitCamera();
  // Stream reader, polling thread and PTZ worker are all gone once Quit returns.
  EXPECT_EQ(threadCount(), threadsBefore);
  const int framesAtQuit = host.frames;
  const size_t requestsAtQuit = simulator->log().total();
  // At 100 frames a second a surviving stream would bring about 30 frames in this pause, so an
  // unchanged count means that delivery has ended.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host.frames, framesAtQuit);
  EXPECT_EQ(simulator->log().total(), requestsAtQuit);
  // No camera of the plugin is left, so the manager may let it go.
  EXPECT_EQ(manager->unLoadPlugin(DEVHOST_PLUGIN_DIR "/panodrv.so"), 1);
}

}  // namespace
