// The "Scan" store under a crowd: one answer updating a list that already holds N devices (what
// the discovery thread does for every answer), and the device document a "Scan" writes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devhost/deployment_settings.h"
#include "devhost/scan_results.h"

namespace {

DevHost::DeploymentSettings shippedSettings() {
  std::string error;
  return DevHost::DeploymentSettings::readFile(DEVHOST_DEPLOYMENT_SETTINGS_FILE, error);
}

// Device i as the discovery plugin reports it; every text field a TQLX answer fills is set.
DeviceDesc crowdDevice(int i) {
  DeviceDesc d;
  initDeviceDesc(d);
  std::snprintf(d.VendorName, sizeof d.VendorName, "Brisvale");
  std::snprintf(d.DiscoveryProtocol, sizeof d.DiscoveryProtocol, "TQLX");
  std::snprintf(d.ModelName, sizeof d.ModelName, "BV-CAM 200");
  std::snprintf(d.DeviceName, sizeof d.DeviceName, "Camera %05d north entrance", i);
  std::snprintf(d.SerialNumber, sizeof d.SerialNumber, "BV2024-%06d", i);
  std::snprintf(d.Version, sizeof d.Version, "4.2.17 build 2291");
  std::snprintf(d.SetupPage, sizeof d.SetupPage, "/setup.html");
  std::snprintf(d.DNS1, sizeof d.DNS1, "10.0.0.1");
  d.ifaceCount = 1;
  std::snprintf(d.ifaces[0].MACaddress, sizeof d.ifaces[0].MACaddress, "00:11:22:%02x:%02x:%02x", (i >> 16) & 0xff,
                (i >> 8) & 0xff, i & 0xff);
  std::snprintf(d.ifaces[0].addrs[0].IP, sizeof d.ifaces[0].addrs[0].IP, "10.%d.%d.%d/8", (i >> 16) & 0xff,
                (i >> 8) & 0xff, i & 0xff);
  std::snprintf(d.ifaces[0].addrs[0].Gateway, sizeof d.ifaces[0].addrs[0].Gateway, "10.0.0.1");
  d.ModelID = 0;
  d.SubModelID = 1;
  d.DeviceClass = 2;
  return d;
}

// Every device of a list of N answers again, round after round: each answer replaces a record.
// As on the discovery thread, every answer arrives in the same record buffer.
void BM_StoreUpdate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const DevHost::DeploymentSettings settings = shippedSettings();
  DevHost::DiscoveredDevices list;
  struct Identity {
    std::array<char, 24> mac, serial, ip;
  };
  std::vector<Identity> identities(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const DeviceDesc d = crowdDevice(i);
    list.update(d, 1000, settings);
    Identity& id = identities[static_cast<size_t>(i)];
    std::memcpy(id.mac.data(), d.ifaces[0].MACaddress, id.mac.size());
    std::memcpy(id.serial.data(), d.SerialNumber, id.serial.size());
    std::memcpy(id.ip.data(), d.ifaces[0].addrs[0].IP, id.ip.size());
  }
  DeviceDesc answer = crowdDevice(0);
  size_t next = 0;
  for (auto _ : state) {
    const Identity& id = identities[next];
    std::memcpy(answer.ifaces[0].MACaddress, id.mac.data(), id.mac.size());
    std::memcpy(answer.SerialNumber, id.serial.data(), id.serial.size());
    std::memcpy(answer.ifaces[0].addrs[0].IP, id.ip.data(), id.ip.size());
    list.update(answer, 1000, settings);
    if (++next == identities.size()) next = 0;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StoreUpdate)->Arg(1000)->Arg(10000);

void BM_DeviceDocument(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const DevHost::DeploymentSettings settings = shippedSettings();
  DevHost::DiscoveredDevices list;
  for (int i = 0; i < n; ++i) list.update(crowdDevice(i), 1000, settings);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string document = list.writeJson();
    bytes = document.size();
    benchmark::DoNotOptimize(document.data());
  }
  state.counters["document_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeviceDocument)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
