// What connected Halocam cameras cost the host while nobody moves them: N cameras created through
// the manager, each with its MJPEG stream open through the "Web based" plugin to a holding camera
// (a child process on loopback that sends one small picture per stream every 10 s), and no PTZ
// speed set. Reported per N (1, 100, 1000): the host process's CPU time as a share of one core
// over a quiet window, and its resident memory and threads per camera. Two states:
// - idle: motion and input polling off;
// - motion_polling: SetMotionEnabled(1), so each camera's polling thread reads its kept
//   "io/motiondata.cgi" connection once a second (the holding camera pushes "alarm=0" each second).
// Target: 1000 idle cameras below 5 % of a core. The motion-polling figure has no target.
//
// Run inside a private network namespace, like the tests:
//   unshare --net sh -c 'ip link set lo up && build/bin/idle_cameras_bench'
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"
#include "holding_camera.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 2s;   // after the last connect, before measuring
constexpr auto kWindow = 5s;   // the quiet window measured

idle_bench::HoldingCamera holdingCamera;

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A "Key:  value kB" line of /proc/self/status as a number.
double StatusValue(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stod(line.substr(prefix.size()));
  }
  return 0;
}

void BM_Halocams(benchmark::State& state, bool motionPolling) {
  const auto count = static_cast<size_t>(state.range(0));
  if (holdingCamera.pid < 0) {
    state.SkipWithError("the holding camera could not be started");
    return;
  }
  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  manager->loadAllPlugin(DEVHOST_PLUGIN_DIR, kLoadCameraPlugins | kLoadProtocolPlugins);
  const double rssBefore = StatusValue("VmRSS");
  const double threadsBefore = StatusValue("Threads");

  std::vector<INetworkCamera*> cameras;
  size_t connected = 0;
  for (size_t i = 0; i < count; ++i) {
    INetworkCamera* camera = manager->NDeviceCreate(static_cast<unsigned>(i + 1), "Grandeye", "Halocam", "bench",
                                                    "bench-login", holdingCamera.port, "127.0.0.1");
    if (camera == nullptr) break;
    cameras.push_back(camera);
    camera->SetProtocol("Motion Jpeg", 0);
    camera->SetCodec("JPEG", 0);
    camera->SetResolution("1024x1024", 0);
    camera->SetAddInfo(2, 0);
    camera->SetVideoChannel(0, 0);
    camera->SetVideoPort(holdingCamera.port, 0);
    camera->UpdateData();
    const int32_t result = camera->Connect(0);
    if ((result == 0 || result == 20) && camera->IsCamConnected()) ++connected;
  }
  if (motionPolling) {
    for (INetworkCamera* camera : cameras) camera->SetMotionEnabled(1);
  }
  if (connected != count) {
    state.SkipWithError(("only " + std::to_string(connected) + " of " + std::to_string(count) +
                         " cameras connected (is webproto.so in the plugin folder, and the file limit high enough?)")
                            .c_str());
  } else {
    std::this_thread::sleep_for(kSettle);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
      const double cpuBefore = ProcessCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      std::this_thread::sleep_for(kWindow);
      wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu = ProcessCpuSeconds() - cpuBefore;
    }
    size_t stillConnected = 0;
    for (INetworkCamera* camera : cameras) stillConnected += camera->IsCamConnected() ? 1 : 0;
    state.counters["cameras"] = static_cast<double>(count);
    state.counters["connected"] = static_cast<double>(stillConnected);
    state.counters["cpu_%_of_a_core"] = wall > 0 ? 100.0 * cpu / wall : 0.0;
    state.counters["rss_KiB/camera"] = (StatusValue("VmRSS") - rssBefore) / static_cast<double>(count);
    state.counters["threads/camera"] = (StatusValue("Threads") - threadsBefore) / static_cast<double>(count);
  }
  for (INetworkCamera* camera : cameras) {
    camera->Quit();
    delete camera;
  }
  DevHost::PluginMan::free_instance();
}

// 1, 100 and 1000 cameras, each count measured once over its own wall-clock window.
void CameraCounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
}

BENCHMARK_CAPTURE(BM_Halocams, idle, false)->Apply(CameraCounts);
BENCHMARK_CAPTURE(BM_Halocams, motion_polling, true)->Apply(CameraCounts);

}  // namespace

int main(int argc, char** argv) {
  // Every camera holds a few descriptors (its stream's socket, the reader's wake-up pair).
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // Forked before any thread of this process exists.
  holdingCamera = idle_bench::StartHoldingCamera(10s, 1s);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
