// One video frame from a protocol object to the host's video callback, through both delivery
// paths (the frame callback OnStreamData and the video callback OnProtocolVideo), for a 1 KiB and a
// 1 MiB frame in the same run. The frame is handed over by pointer, so both sizes must cost the
// same; "allocs" counts heap allocations per frame and must stay 0.
#include <benchmark/benchmark.h>

#include <vector>

#include "alloc_counter.h"
#include "panodrv/network_camera.h"

namespace {

int32_t DH_STDCALL hostVideo(void*, const uint8_t* data, int32_t, int32_t, uint32_t, uint32_t,
                             const VideoFrameInfo* info, int32_t, void* user) {
  // Touch what a host would look at first, so the call cannot be folded away.
  *static_cast<int64_t*>(user) += info->keyFrame + data[0];
  return 1;
}

std::vector<uint8_t> h264Frame(size_t size) {
  std::vector<uint8_t> frame(size, 0x5A);
  const uint8_t idr[] = {0x00, 0x00, 0x00, 0x01, 0x65};
  std::copy(std::begin(idr), std::end(idr), frame.begin());
  return frame;
}

struct Setup {
  Setup() : camera(1, "user", "pw", 80, "127.0.0.1") {
    camera.SetCodec(6, 1);
    camera.SetResolution("1920x1080", 1);
    camera.SetVideoClbk(&hostVideo, &sink, &camera);
  }
  CNetworkCamera camera;
  int64_t sink = 0;
};

void reportAllocations(benchmark::State& state, size_t before) {
  state.counters["allocs"] =
      benchmark::Counter(double(test_support::allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = double(state.range(0));
}

void BM_OnStreamData(benchmark::State& state) {
  Setup setup;
  const std::vector<uint8_t> frame = h264Frame(size_t(state.range(0)));
  const size_t before = test_support::allocationsOnThisThread();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CNetworkCamera::OnStreamData(frame.data(), int32_t(frame.size()), 1, 0, &setup.camera, 0));
  }
  reportAllocations(state, before);
  benchmark::DoNotOptimize(setup.sink);
}

void BM_OnProtocolVideo(benchmark::State& state) {
  Setup setup;
  const std::vector<uint8_t> frame = h264Frame(size_t(state.range(0)));
  const size_t before = test_support::allocationsOnThisThread();
  for (auto _ : state) {
    // A protocol object hands a fresh record per frame and leaves size and codec to the camera.
    VideoFrameInfo info = freshVideoFrameInfo();
    benchmark::DoNotOptimize(
        CNetworkCamera::OnProtocolVideo(frame.data(), int32_t(frame.size()), 0, 1, 2, 0, &info, 1, &setup.camera));
  }
  reportAllocations(state, before);
  benchmark::DoNotOptimize(setup.sink);
}

BENCHMARK(BM_OnStreamData)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_OnProtocolVideo)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
