// 1000 devices answer one search at once, three searches in a row: every answer is reported
// through the shipped plugin's DFind, and every device is listed by the deployment client's
// "Scan". The host's UDP layer drops nothing meanwhile.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "common/discovery_abi.h"
#include "crowd_network.h"
#include "devhost/deployment_client.h"
#include "devhost/plugin_man.h"
#include "devhost/scan_results.h"

namespace crowd_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kAnswersPerSearch = 2 * kCrowdSize;  // every device answers both requests
constexpr std::size_t kSocketBuffer = std::size_t{4} << 20;  // what the plugin asks for

// What the kernel lets a socket ask for; the burst needs the plugin's whole request.
std::size_t receiveBufferLimit() {
  std::ifstream in("/proc/sys/net/core/rmem_max");
  std::size_t limit = 0;
  in >> limit;
  return limit;
}

class CrowdTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::size_t limit = receiveBufferLimit(); limit < kSocketBuffer) {
      GTEST_SKIP() << "net.core.rmem_max is " << limit << " bytes; a crowd's burst needs the " << kSocketBuffer
                   << " the plugin asks for (sysctl -w net.core.rmem_max=" << kSocketBuffer << ")";
    }
    network_ = std::make_unique<CrowdNetwork>();
    if (!network_->problem().empty()) GTEST_SKIP() << network_->problem();
  }
  std::unique_ptr<CrowdNetwork> network_;
};

TEST_F(CrowdTest, EveryAnswerIsReportedThroughDFindThreeSearchesInARow) {
  void* library = dlopen(SCANPROBE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  uint8_t type = 0, models = 0;
  reinterpret_cast<RegisterPluginFn>(dlsym(library, "registerPlugin"))(&type, &models);
  const auto find = reinterpret_cast<DFindFn>(dlsym(library, "DFind"));
  const uint32_t host = network_->hostAddress();
  const uint64_t dropsBefore = network_->hostUdpDrops();

  // A search's count lives until the plugin is gone: its callback may still be returning.
  std::vector<std::unique_ptr<CrowdCount>> counts;
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("search " + std::to_string(round));
    network_->startRound(round);
    CrowdCount& count = *counts.emplace_back(std::make_unique<CrowdCount>(round));
    count.expectInterface(host);
    const std::size_t sentBefore = network_->answersSent();
    network_->host().run([&] { find(nullptr, nullptr, &CrowdCount::onDevices, &count, 0, &host, 1); });
    ASSERT_TRUE(network_->waitForAnswersSent(sentBefore + kAnswersPerSearch, 20s));
    EXPECT_TRUE(count.waitForTotal(kAnswersPerSearch, 20s)) << count.total() << " of " << kAnswersPerSearch;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(count.total(), kAnswersPerSearch);
    EXPECT_EQ(count.devicesReported(2), kCrowdSize) << "devices not reported twice";
    EXPECT_EQ(count.strays(), 0u);
    EXPECT_EQ(count.wrongInterface(), 0u);
    // The next search replaces this one's server: nothing of this search may still be on its way.
    if (round < 3) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(network_->hostUdpDrops(), dropsBefore) << "datagrams dropped by the host's UDP layer";
  reinterpret_cast<DReleaseFn>(dlsym(library, "DRelease"))();
  dlclose(library);
}

// The deployment client's "Scan" through the shipped plugin: each "Scan" lists what the previous
// search found and starts the next one.
TEST_F(CrowdTest, ScanListsEveryDeviceThreeSearchesInARow) {
  char pattern[] = "/tmp/devhost-crowd-scan-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path folder = pattern;
  fs::copy_file(SCANPROBE_PLUGIN, folder / "scanprobe.so");
  fs::copy_file(DEVHOST_DEPLOYMENT_SETTINGS_FILE, folder / "deployment.json");
  ASSERT_EQ(InitDeploymentClientWrapper(folder.c_str()), 1);

  const uint32_t host = network_->hostAddress();
  const std::string request = R"({"interface":"10.80.0.1"})";
  std::vector<char> body(4 << 20);
  auto scan = [&] {
    char type[64];
    int status = 0;
    int rc = -1;
    body[0] = '\0';
    network_->host().run([&] {
      rc = ProcessDeploymentClientCommand("Scan", request.c_str(), nullptr, 0, body.data(), static_cast<int>(body.size()),
                                          type, sizeof type, &status, nullptr, 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(status, 200);
    rapidjson::Document document;
    document.Parse(body.data());
    EXPECT_FALSE(document.HasParseError());
    return document;
  };
  // Waits until the store holds every device with this round's answer, without a "Scan" (which
  // would start another search).
  auto waitForRound = [&](int round) {
    const std::string version = "round-" + std::to_string(round);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      std::size_t current = 0;
      if (auto list = DevHost::PluginMan::get_instance()->scanResults().find(host)) {
        for (const DevHost::ScannedDevice& d : list->snapshot()) current += d.Version == version;
      }
      if (current == kCrowdSize) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << current << " of " << kCrowdSize << " devices listed with the answer of search " << round;
        return false;
      }
      std::this_thread::sleep_for(10ms);
    }
  };

  const uint64_t dropsBefore = network_->hostUdpDrops();
  network_->startRound(1);
  EXPECT_EQ(scan()["devices"].Size(), 0u);  // the first "Scan" of the interface starts the first search
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("search " + std::to_string(round));
    ASSERT_TRUE(network_->waitForAnswersSent(static_cast<std::size_t>(round) * kAnswersPerSearch, 20s));
    if (!waitForRound(round)) break;
    network_->startRound(round + 1);
    const rapidjson::Document listed = scan();
    ASSERT_TRUE(listed.IsObject() && listed.HasMember("devices"));
    const auto& devices = listed["devices"];
    std::set<std::string> serials;
    std::size_t ofThisRound = 0;
    for (const auto& d : devices.GetArray()) {
      serials.insert(d["SerialNumber"].GetString());
      ofThisRound += std::string(d["Version"].GetString()) == "round-" + std::to_string(round);
    }
    EXPECT_EQ(devices.Size(), kCrowdSize);
    EXPECT_EQ(serials.size(), kCrowdSize);
    EXPECT_EQ(ofThisRound, kCrowdSize);
  }
  EXPECT_EQ(network_->hostUdpDrops(), dropsBefore) << "datagrams dropped by the host's UDP layer";
  FreeDeploymentClientWrapper();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace crowd_test
