// How many of a crowd's answers one search keeps: 1000 simulated devices on a veth link answer
// both requests of a search at once (2000 datagrams), and the discovery server reads them with
// its receive buffers as asked (4 MiB) or held to Debian's stock net.core.rmem_max (212992
// bytes). Each answer goes into a "Scan" store list, as the deployment client's searches do.
// Reported per search: answers reported and datagrams the host's UDP layer dropped. Needs root
// in a private network namespace: unshare --net sh -c 'ip link set lo up && build/bin/crowd_burst_bench'.
#include <benchmark/benchmark.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <thread>

#include "crowd_network.h"
#include "devhost/deployment_settings.h"
#include "devhost/scan_results.h"
#include "module_state.h"
#include "server.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kAnswersPerSearch = 2 * crowd_test::kCrowdSize;

std::string shippedModels() {
  std::ifstream in(SCANPROBE_MODEL_TABLE, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The count of the search, and the list a "Scan" would read.
struct Listing {
  crowd_test::CrowdCount& count;
  DevHost::DiscoveredDevices& list;
  const DevHost::DeploymentSettings& settings;

  static int DH_STDCALL onDevices(DeviceDesc* records, unsigned n, void* user, unsigned localAddress) {
    auto* self = static_cast<Listing*>(user);
    for (unsigned i = 0; i < n; ++i) self->list.update(records[i], 1000, self->settings);
    return crowd_test::CrowdCount::onDevices(records, n, &self->count, localAddress);
  }
};

void BM_CrowdBurst(benchmark::State& state) {
  crowd_test::CrowdNetwork network;
  if (!network.problem().empty()) {
    state.SkipWithError(network.problem().c_str());
    return;
  }
  scanprobe::set_receive_buffer_cap(static_cast<std::size_t>(state.range(0)));
  scanprobe::ModuleState plugin;
  plugin.start(shippedModels());
  const uint32_t host = network.hostAddress();
  const DevHost::DeploymentSettings settings;
  DevHost::DiscoveredDevices list;
  double reported = 0, dropped = 0;
  int round = 0;
  // A search's count lives until the plugin is stopped: its callback may still be returning.
  std::deque<crowd_test::CrowdCount> counts;
  std::deque<Listing> listings;
  for (auto _ : state) {
    network.startRound(++round);
    crowd_test::CrowdCount& count = counts.emplace_back(round);
    Listing& listing = listings.emplace_back(Listing{count, list, settings});
    const std::size_t sent = network.answersSent();
    const uint64_t dropsBefore = network.hostUdpDrops();
    network.host().run([&] { plugin.find(&Listing::onDevices, &listing, &host, 1); });
    if (!network.waitForAnswersSent(sent + kAnswersPerSearch, 20s)) {
      state.SkipWithError("the crowd did not answer");
      break;
    }
    // Whatever is still queued comes within moments; what was dropped never comes.
    for (std::size_t last = count.total();;) {
      std::this_thread::sleep_for(50ms);
      if (count.total() == last) break;
      last = count.total();
    }
    reported += static_cast<double>(count.total());
    dropped += static_cast<double>(network.hostUdpDrops() - dropsBefore);
  }
  plugin.shutdown();
  scanprobe::set_receive_buffer_cap(0);
  state.counters["answers"] = benchmark::Counter(static_cast<double>(kAnswersPerSearch));
  state.counters["reported"] = benchmark::Counter(reported, benchmark::Counter::kAvgIterations);
  state.counters["dropped"] = benchmark::Counter(dropped, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CrowdBurst)->ArgName("receive_buffer")->Arg(4 << 20)->Arg(212992)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
