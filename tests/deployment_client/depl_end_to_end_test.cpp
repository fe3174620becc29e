// The deployment client as a host drives it, with the shipped discovery plugin loaded from a
// folder and a TQLX device simulated on loopback: "Scan" lists the device found by the previous
// search, "Blink" and "SetAddress" reach the device.
#include <rapidjson/document.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "devhost/deployment_client.h"
#include "test_support.h"
#include "tqlxsim/simulator.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;
using tqlxsim::Simulator;

struct Reply {
  int rc = 0;
  int status = 0;
  std::string body;
};

Reply command(const char* name, const std::string& json) {
  char body[16 * 1024];
  char type[64];
  Reply reply;
  reply.rc = ProcessDeploymentClientCommand(name, json.c_str(), nullptr, 0, body, sizeof body, type, sizeof type,
                                            &reply.status, nullptr, 0);
  reply.body = body;
  return reply;
}

std::string dotted(uint32_t address) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

class DeplEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devhost-depl-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    fs::copy_file(SCANPROBE_PLUGIN, fs::path(folder_) / "scanprobe.so");
    // The shipped settings beside the plugin, as a host's folder has them; not a plugin.
    fs::copy_file(DEVHOST_DEPLOYMENT_SETTINGS_FILE, fs::path(folder_) / "deployment.json");
  }
  void TearDown() override {
    FreeDeploymentClientWrapper();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  std::string folder_;
};

TEST_F(DeplEndToEnd, ScanBlinkAndSetAddressThroughTheShippedPlugin) {
  SCANPROBE_REQUIRE_ISOLATION();
  const uint32_t local = scanprobe_test::loopbackAddress(41);
  Simulator::Options options;
  options.onlyFrom = local;
  // MAC 00:11:22:aa:bb:cc, address 10.1.1.7/24, gateway 10.1.1.1; model 6, sub-model 7.
  const Bytes iface = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 10, 1, 1, 7, 255, 255, 255, 0, 10, 1, 1, 1};
  Simulator sim(options, DatagramBuilder().tlv(2, iface).tlv(3, {6, 0, 7, 0}).text(4097, "Yard", 8).build());
  ASSERT_TRUE(sim.start()) << sim.error();

  ASSERT_EQ(InitDeploymentClientWrapper(folder_.c_str()), 1);
  const std::string scan = R"({"interface":")" + dotted(local) + R"(/8"})";
  const Reply first = command("Scan", scan);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"devices":[]})");

  // The answer to that search shows in a later "Scan".
  Reply listed;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  do {
    std::this_thread::sleep_for(20ms);
    listed = command("Scan", scan);
  } while (listed.body == R"({"devices":[]})" && std::chrono::steady_clock::now() < deadline);
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(listed.body.c_str()).HasParseError()) << listed.body;
  ASSERT_EQ(doc["devices"].Size(), 1u) << listed.body;
  const auto& device = doc["devices"][0];
  EXPECT_STREQ(device["VendorName"].GetString(), "Brisvale");
  EXPECT_STREQ(device["DiscoveryProtocol"].GetString(), "TQLX");
  EXPECT_STREQ(device["DeviceName"].GetString(), "Yard");
  EXPECT_STREQ(device["MACaddress"].GetString(), "00:11:22:aa:bb:cc");
  EXPECT_STREQ(device["IP"].GetString(), "10.1.1.7");
  EXPECT_STREQ(device["Netmask"].GetString(), "255.255.255.0");
  EXPECT_STREQ(device["Gateway"].GetString(), "10.1.1.1");
  // Not of the maker's two code families: the maker's other login from the shipped settings.
  EXPECT_STREQ(device["ModelName"].GetString(), "BV-NVR 7");
  EXPECT_STREQ(device["DefaultUsername"].GetString(), "Admin");
  EXPECT_STREQ(device["DefaultPassword"].GetString(), "8053");

  const Reply blink = command("Blink", R"({"DiscoveryProtocol":"TQLX","DVR_IP":")" + dotted(local) +
                                           R"(","MAC":"00:11:22:aa:bb:cc"})");
  EXPECT_EQ(blink.rc, 0);
  EXPECT_EQ(blink.status, 200);
  const Reply set = command("SetAddress", R"({"DiscoveryProtocol":"TQLX","DVR_IP":")" + dotted(local) +
                                              R"(","old_IP":"10.1.1.7","IP":"10.1.1.8","SubnetMask":"255.255.255.0",)"
                                              R"("MAC":"00:11:22:aa:bb:cc","username":"admin","password":"x"})");
  EXPECT_EQ(set.rc, 0);
  EXPECT_EQ(set.status, 200);
  // Both requests reached the device: they name it by its MAC address, which searches do not.
  const Bytes mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  auto addressedToDevice = [&](const std::vector<tqlxsim::Received>& got) {
    size_t n = 0;
    for (const tqlxsim::Received& r : got) {
      if (r.bytes.size() >= 22 && std::equal(mac.begin(), mac.end(), r.bytes.begin() + 16)) ++n;
    }
    return n >= 2;
  };
  EXPECT_TRUE(sim.waitFor(addressedToDevice, 3s));

  FreeDeploymentClientWrapper();
  EXPECT_EQ(command("GetVersion", "").rc, -1);
}

}  // namespace
