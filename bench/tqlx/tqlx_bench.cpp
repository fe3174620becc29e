// How fast a TQLX answer becomes a device record: the work the discovery plugin's I/O thread does
// for every answer of a search, before the host's callback.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tqlx_datagram.h"
#include "tqlxsim/simulator.h"

namespace {

scanprobe::ModelTable shippedModels() {
  std::ifstream in(SCANPROBE_MODEL_TABLE, std::ios::binary);
  return scanprobe::parse_model_table(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

// What a camera of the table sends: every TLV a device usually fills in.
tqlxsim::Bytes typicalAnswer(const scanprobe::ModelTable& models) {
  const scanprobe::ModelRecord& last = models.back();  // the table is searched in order: the worst row
  const tqlxsim::Bytes iface = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 192, 168, 1, 10, 255, 255, 255, 0, 192, 168, 1, 1};
  return tqlxsim::DatagramBuilder()
      .tlv(scanprobe::kTlvInterface, iface)
      .tlv(scanprobe::kTlvModel, {static_cast<uint8_t>(last.modelno), static_cast<uint8_t>(last.modelno >> 8),
                                  static_cast<uint8_t>(last.sub_modelno), static_cast<uint8_t>(last.sub_modelno >> 8)})
      .text(scanprobe::kTlvShortName, "CAM-1", 8)
      .text(scanprobe::kTlvLongName, "Entrance camera north", 24)
      .text(scanprobe::kTlvSerialNumber, "BV2024-000123", 16)
      .text(scanprobe::kTlvVersion, "4.2.17 build 2291", 20)
      .tlv(scanprobe::kTlvDns, {192, 168, 1, 1})
      .tlv(scanprobe::kTlvDns, {8, 8, 8, 8})
      .tlv(scanprobe::kTlvSources, {4, 0, 0, 0, 1, 0, 2, 0})
      .tlv(scanprobe::kTlvStation, {7, 0, 0, 0})
      .tlv(scanprobe::kTlvDhcp, {1, 2, 0, 0})
      .build();
}

void BM_AnswerToDeviceDesc(benchmark::State& state) {
  const scanprobe::ModelTable models = shippedModels();
  if (models.empty()) {
    state.SkipWithError("the shipped model table could not be read");
    return;
  }
  const tqlxsim::Bytes answer = typicalAnswer(models);
  DeviceDesc desc;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scanprobe::build_device_desc(answer.data(), answer.size(), models, desc));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  state.counters["answers_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnswerToDeviceDesc);

}  // namespace

BENCHMARK_MAIN();
