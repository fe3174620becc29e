// MJPEG of 100 KiB pictures from the camera simulator on loopback, through the manager, the
// "Web based" protocol plugin and panodrv's Halocam, into the host's video callback. One iteration
// is a batch of 100 frames reaching the host; "frames/s" is the rate the host sees and "cpu_us/frame" the CPU
// time of the whole process (simulator included) per frame. Target: 1000 frames/s or more.
//
// Run inside a private network namespace, like the tests:
//   unshare --net sh -c 'ip link set lo up && build/bin/mjpeg_stream_bench'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "camsim/simulator.h"
#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"

namespace {

// Frames the host has received; the benchmark thread waits on it.
struct FrameCounter {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> notKeyOrNotJpeg{0};

  static int32_t DH_STDCALL onVideo(CameraContext, const uint8_t* data, int32_t length, int32_t, uint32_t,
                                    uint32_t, const VideoFrameInfo* info, int32_t, void* user) {
    auto* self = static_cast<FrameCounter*>(user);
    if (info == nullptr || info->codec != 8 || info->keyFrame != 1 || length < 4 || data[0] != 0xFF ||
        data[1] != 0xD8) {
      self->notKeyOrNotJpeg.fetch_add(1, std::memory_order_relaxed);
    }
    self->bytes.fetch_add(static_cast<uint64_t>(length), std::memory_order_relaxed);
    self->frames.fetch_add(1, std::memory_order_release);
    return 1;
  }
};

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

constexpr uint64_t kFramesPerIteration = 100;

void BM_MjpegIntoHostCallback(benchmark::State& state) {
  const size_t jpegBytes = static_cast<size_t>(state.range(0));
  camsim::Config config;
  config.user = "bench";
  config.password = "bench-login";
  config.fps = 0;  // as fast as the client reads
  config.width = 1024;
  config.height = 768;
  config.jpegBytes = jpegBytes;
  config.ringFrames = 16;
  camsim::Simulator simulator(config);
  simulator.start();

  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  manager->loadAllPlugin(DEVHOST_PLUGIN_DIR, kLoadCameraPlugins | kLoadProtocolPlugins);
  INetworkCamera* camera = manager->NDeviceCreate(1, "Grandeye", "Halocam", config.user.c_str(),
                                                  config.password.c_str(), simulator.port(), "127.0.0.1");
  if (camera == nullptr) {
    state.SkipWithError("no Halocam model in the plugin folder");
    DevHost::PluginMan::free_instance();
    return;
  }
  FrameCounter counter;
  camera->SetVideoClbk(&FrameCounter::onVideo, &counter);
  camera->SetProtocol("Motion Jpeg", 0);
  camera->SetCodec("JPEG", 0);
  camera->SetResolution("1024x768", 0);
  camera->SetAddInfo(1, 0);
  camera->SetVideoChannel(0, 0);
  camera->SetVideoPort(simulator.port(), 0);
  camera->UpdateData();
  const int32_t connected = camera->Connect(0);
  // Let the stream settle before measuring.
  const auto settleEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (counter.frames.load() < 50 && std::chrono::steady_clock::now() < settleEnd) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if ((connected != 0 && connected != 20) || counter.frames.load() < 50) {
    state.SkipWithError("the stream did not start");
  } else {
    const uint64_t framesBefore = counter.frames.load();
    const uint64_t bytesBefore = counter.bytes.load();
    const double cpuBefore = processCpuSeconds();
    uint64_t seen = framesBefore;
    for (auto _ : state) {
      // A batch of frames reaching the host per iteration. The wait sleeps in short steps, so the
      // benchmark thread adds next to nothing to the process's CPU time.
      const uint64_t want = seen + kFramesPerIteration;
      while ((seen = counter.frames.load(std::memory_order_acquire)) < want) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    const uint64_t frames = counter.frames.load() - framesBefore;
    const double cpu = processCpuSeconds() - cpuBefore;
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.SetBytesProcessed(static_cast<int64_t>(counter.bytes.load() - bytesBefore));
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
    state.counters["cpu_us/frame"] = frames > 0 ? cpu * 1e6 / static_cast<double>(frames) : 0.0;
    state.counters["bad_frames"] = static_cast<double>(counter.notKeyOrNotJpeg.load());
  }
  camera->Quit();
  delete camera;
  DevHost::PluginMan::free_instance();
  simulator.stop();
}

BENCHMARK(BM_MjpegIntoHostCallback)->Arg(100 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
