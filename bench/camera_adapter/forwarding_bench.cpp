// GetWidth through the host interface (INetVideoEnc -> CNetCamera -> the model's table -> plugin)
// against a direct call of the same plugin function through a function pointer. Both run in one
// benchmark run; the program ends by printing the ratio of their medians, forwarded/direct, and fails when it
// exceeds 1.5.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "devhost/camera_function_table.h"
#include "devhost/camera_store.h"
#include "devhost/net_camera.h"
#include "tests/camera_adapter/test_camera_control.h"

namespace {

constexpr double kAllowedRatio = 1.5;

struct Fixture {
  void* module = nullptr;
  DevHost::CameraRef model;
  INetworkCamera* camera = nullptr;
  CameraHandle handle = nullptr;
  GetWidthFn direct = nullptr;

  bool open() {
    module = ::dlopen(BENCH_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return false;
    // Recording off: the plugin function answers at once, so the comparison sees the adapter.
    reinterpret_cast<TestCamSetRecordingFn>(::dlsym(module, "TestCamSetRecording"))(0);
    std::snprintf(model.vendor, sizeof model.vendor, "TestVendor");
    std::snprintf(model.model, sizeof model.model, "Model-A");
    model.module = module;
    CameraFunctionTable* table = model.acquireFunctionTable();
    if (table == nullptr) return false;
    handle = table->createDevice(1, "user", "pw", 80, "127.0.0.1");
    camera = DevHost::CNetCamera::create(table, handle, &model);
    direct = reinterpret_cast<GetWidthFn>(::dlsym(module, "GetWidth"));
    return direct != nullptr;
  }

  void close() {
    if (camera != nullptr) {
      camera->Quit();
      delete camera;
    }
  }
};

Fixture g_fixture;

void BM_ForwardedGetWidth(benchmark::State& state) {
  INetVideoEnc* encoder = g_fixture.camera;
  benchmark::DoNotOptimize(encoder);
  for (auto _ : state) benchmark::DoNotOptimize(encoder->GetWidth(0));
}
// Repetitions in the one run, compared by their medians, keep a busy machine's noise out.
BENCHMARK(BM_ForwardedGetWidth)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DirectGetWidth(benchmark::State& state) {
  GetWidthFn fn = g_fixture.direct;
  CameraHandle handle = g_fixture.handle;
  benchmark::DoNotOptimize(fn);
  for (auto _ : state) benchmark::DoNotOptimize(fn(0, handle));
}
BENCHMARK(BM_DirectGetWidth)->Repetitions(9)->ReportAggregatesOnly(true);

// Keeps the console output and remembers each benchmark's median time per call.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const double perCall = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_ForwardedGetWidth") forwarded = perCall;
      if (run.run_name.function_name == "BM_DirectGetWidth") direct = perCall;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double forwarded = 0;
  double direct = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (!g_fixture.open()) {
    std::fprintf(stderr, "cannot open the benchmark camera plugin %s\n", BENCH_PLUGIN);
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  g_fixture.close();
  if (reporter.forwarded <= 0 || reporter.direct <= 0) return 0;  // a filter left one out
  const double ratio = reporter.forwarded / reporter.direct;
  std::printf("forwarded/direct GetWidth: %.2f (allowed %.2f)\n", ratio, kAllowedRatio);
  return ratio <= kAllowedRatio ? 0 : 1;
}
