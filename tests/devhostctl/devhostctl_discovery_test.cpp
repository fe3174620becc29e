// devhostctl scan, blink and set-address as an installer runs them: through the build's plugin
// folder (the shipped discovery plugin) to a TQLX device simulated on a loopback address of this
// process; every refusal shows the reply it came from.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "tool_run.h"
#include "tqlxsim/simulator.h"

namespace {

using namespace std::chrono_literals;
using devhostctl_test::count;
using devhostctl_test::run;
using devhostctl_test::Tool;
using devhostctl_test::words;
using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;
using tqlxsim::Received;

constexpr char kPassword[] = "Pw-9x";  // the protocol carries at most 8 bytes of it
// Six address bytes and two zero bytes, the eight-byte form found at offset 16 of a datagram and
// at the start of the interface TLV. kMacText spells the first six and has to change with it.
const Bytes kMac = {0x02, 0x77, 0x00, 0x00, 0x00, 0x05, 0, 0};
constexpr char kMacText[] = "02:77:00:00:00:05";

// Reads the bytes in memory order, so the address has to be in network order; the host's own byte
// order then makes no difference.
std::string dotted(uint32_t address) {
  const auto* b = reinterpret_cast<const uint8_t*>(&address);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." + std::to_string(b[3]);
}

// A BV-CAM 200 of the shipped model table at 10.1.1.7/24, with DHCP on.
Bytes answer(const std::string& name) {
  // Eight bytes of MAC, then address, netmask and gateway of four bytes each: 20 bytes in all, the
  // layout the set-address test reads back.
  Bytes iface = kMac;
  iface.insert(iface.end(), {10, 1, 1, 7, 255, 255, 255, 0, 10, 1, 1, 1});
  return DatagramBuilder()
      .tlv(2, iface)
      .tlv(3, {0, 0, 1, 0})
      .text(0, "3.2.1", 8)
      .tlv(4098, {1, 2, 0, 0})
      .text(4097, name, 16)
      .build();
}

// Lowest byte first: 02 00 00 00 gives 2. Each byte is widened before its shift, since 128 or more
// shifted by 24 as an int would reach the sign bit. Nothing is checked here, so b must hold at
// least at + 4 bytes.
uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The TLVs (type, value) of a datagram.
std::vector<std::pair<uint16_t, Bytes>> tlvs(const Bytes& b) {
  std::vector<std::pair<uint16_t, Bytes>> out;
  // Records start after a 28-byte header whose last four bytes hold their number, so a shorter
  // datagram must not be passed in. What addressedToDevice returns is either that long or empty,
  // and the tests rule out empty first.
  size_t at = 28;
  for (uint32_t n = le32(b, 24); n > 0 && at + 4 <= b.size(); --n) {
    // Two bytes of type and two of length come before the value: 02 00 14 00 is type 2 with 20
    // bytes, and the next record starts 24 bytes on.
    const size_t length = size_t(b[at + 2] | b[at + 3] << 8);
    if (at + 4 + length > b.size()) break;
    out.emplace_back(uint16_t(b[at] | b[at + 1] << 8), Bytes(b.begin() + at + 4, b.begin() + at + 4 + length));
    at += 4 + length;
  }
  return out;
}

class DevhostctlDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    SCANPROBE_REQUIRE_ISOLATION();
    local_ = dotted(scanprobe_test::loopbackAddress(61));
    startDevice();
  }

  // A fresh device, with no record of what arrived before.
  void startDevice() {
    // The old simulator has to go before the new one is made: assigning alone would build the new
    // one while the old still exists.
    sim_.reset();
    tqlxsim::Simulator::Options options;
    options.onlyFrom = scanprobe_test::loopbackAddress(61);
    sim_ = std::make_unique<tqlxsim::Simulator>(options, answer("Yard"));
    ASSERT_TRUE(sim_->start()) << sim_->error();
  }

  // The datagram of the given message type that names the device, once it arrived.
  Bytes addressedToDevice(uint32_t type) {
    // Stays empty when nothing fits within three seconds, so callers check for that before they
    // read. The first match is returned, which is why a test sending two requests restarts the
    // device between them.
    Bytes found;
    sim_->waitFor(
        [&](const std::vector<Received>& got) {
          for (const Received& r : got) {
            // The size test comes first, since the type at 4 and the MAC at 16 to 23 are read
            // without further checks.
            if (r.bytes.size() >= 28 && le32(r.bytes, 4) == type && std::equal(kMac.begin(), kMac.end(), r.bytes.begin() + 16)) {
              found = r.bytes;
              return true;
            }
          }
          return false;
        },
        3s);
    return found;
  }

  std::string local_;
  std::unique_ptr<tqlxsim::Simulator> sim_;
};

TEST_F(DevhostctlDiscovery, ScanShowsTheDeviceAsATableRow) {
  const auto result = run(words("scan --interface " + local_ + " --seconds 1.5"));
  ASSERT_EQ(result.status, 0) << result.output;
  const std::string header = "VENDOR    MODEL       MAC                IP        NETMASK        NAME  VERSION  DHCP\n";
  const std::string row = "Brisvale  BV-CAM 200  02:77:00:00:00:05  10.1.1.7  255.255.255.0  Yard  3.2.1    on\n";
  // Header and row are searched as one text, so the row must follow the header directly and the
  // column widths must fit as well.
  EXPECT_NE(result.output.find(header + row), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("scan: 1 device through " + local_), std::string::npos) << result.output;
}

TEST_F(DevhostctlDiscovery, ScanJsonPrintsARecordWhenItIsNewOrChanged) {
  Tool scan(words("scan --json --interface " + local_ + " --seconds 3"));
  // Once the second search asked (the reply before it listed the device), the device renames
  // itself: the next record differs, and only that one is printed again.
  ASSERT_TRUE(sim_->waitFor([](const std::vector<Received>& got) { return got.size() >= 4; }, 5s));
  // Renaming sooner could let the first printed record already say Gate, leaving one line instead
  // of two.
  sim_->setAnswer(answer("Gate"));
  const auto result = scan.finish();
  ASSERT_EQ(result.status, 0) << result.output;
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = result.output.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(result.output.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 2u) << result.output;
  const char* names[] = {"Yard", "Gate"};
  for (size_t i = 0; i < lines.size(); ++i) {
    rapidjson::Document record;
    ASSERT_FALSE(record.Parse(lines[i].c_str()).HasParseError()) << lines[i];
    EXPECT_STREQ(record["DeviceName"].GetString(), names[i]);
    EXPECT_STREQ(record["MACaddress"].GetString(), kMacText);
    EXPECT_STREQ(record["IP"].GetString(), "10.1.1.7");
    EXPECT_STREQ(record["DiscoveryProtocol"].GetString(), "TQLX");
    EXPECT_EQ(record["DHCP"].GetInt(), 1);
  }
}

TEST_F(DevhostctlDiscovery, BlinkReachesTheDevice) {
  const auto result = run(words("blink --interface " + local_ + " --mac " + kMacText));
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find(std::string("blink: asked ") + kMacText + " to blink through " + local_ + " (TQLX)"),
            std::string::npos)
      << result.output;
  const Bytes blink = addressedToDevice(0);
  ASSERT_FALSE(blink.empty());
  // A blink request carries this one record and no login.
  ASSERT_EQ(tlvs(blink).size(), 1u);
  EXPECT_EQ(tlvs(blink)[0].first, 5);
}

TEST_F(DevhostctlDiscovery, SetAddressSendsTheSettingsAndTheLoginButNeverShowsThePassword) {
  struct Case {
    const char* what;
    std::string arguments;
    std::vector<std::string> environment;
    Bytes address;  // address, netmask, gateway of the interface TLV
    bool dhcp;
  };
  const std::string base = "set-address --interface " + local_ + " --mac " + kMacText + " --old-ip 10.1.1.7 --user admin";
  // The DHCP case expects twelve zero bytes for address, netmask and gateway, and no name, since
  // it gives none.
  const Case cases[] = {
      {"static, password from the environment", base + " --ip 10.1.2.8 --netmask 255.255.0.0 --gateway 10.1.0.1 --name Loading-bay",
       {std::string("DEVHOSTCTL_PASSWORD=") + kPassword}, {10, 1, 2, 8, 255, 255, 0, 0, 10, 1, 0, 1}, false},
      {"DHCP, password on the command line", base + " --dhcp --password " + kPassword, {}, Bytes(12, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = run(words(c.arguments), c.environment);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("set-address: sent 10.1.1.7"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(kPassword), std::string::npos) << result.output;

    const Bytes request = addressedToDevice(2);
    ASSERT_FALSE(request.empty());
    Bytes credentials, iface, name;
    bool dhcp = false;
    // Type 4 is the login, 2 the interface and 1 the name; for DHCP the presence of type 4098
    // counts, whatever its value.
    for (const auto& [type, value] : tlvs(request)) {
      if (type == 4) credentials = value;
      if (type == 2) iface = value;
      if (type == 1) name = value;
      dhcp = dhcp || type == 4098;
    }
    // The size is settled before the fixed offsets are read: user from 0, password from 9. Both
    // are read up to a NUL, so "admin" needs a zero byte at offset 5 to compare equal.
    ASSERT_EQ(credentials.size(), 20u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(credentials.data())), "admin");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(credentials.data() + 9)), kPassword);
    ASSERT_EQ(iface.size(), 20u);
    EXPECT_EQ(Bytes(iface.begin() + 8, iface.end()), c.address);
    EXPECT_EQ(dhcp, c.dhcp);
    EXPECT_EQ(name.empty(), c.dhcp);
    if (!name.empty()) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.data())), "Loading-bay");
    }
    // Without a new device the next case would find this case's request again and compare it with
    // the wrong address.
    startDevice();
  }
}

TEST(DevhostctlDeploymentErrors, EveryRefusalShowsItsReplyOrNamesTheOption) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  const std::string mac = std::string(" --mac ") + kMacText;
  // Each message is matched as a part of the output: one ending in a newline also fixes the end of
  // its line, while "(result 1): " leaves the reason open. Several inputs break a single limit,
  // such as 300 in an address or --seconds 0 below the least 0.1.
  const Case cases[] = {
      // Refused by the layer: the reply's status, error and result, and what they mean.
      {"scan --interface 10.0.0 --seconds 0.2", "devhostctl: scan: Scan: status 400, error invalid_data (result 1)\n"},
      {"blink --interface 0.0.0.0" + mac, "devhostctl: blink: Blink: status 400, error invalid_data (result 1): "},
      {"blink --interface 127.0.0.1 --protocol NOPE" + mac,
       "Blink: status 500, error communication_error (result 7): no discovery plugin named 'NOPE' is loaded\n"},
      {"set-address --interface 127.0.0.1 --old-ip 10.1.1.7 --ip 10.1.1.300 --netmask 255.255.255.0 --user u" + mac,
       "devhostctl: set-address: SetAddress: status 400, error invalid_data (result 1)"},
      // Refused before anything is asked.
      {"scan", "devhostctl: scan: --interface ADDR is required"},
      {"scan --interface 127.0.0.1 --folder /no/such/folder", "scan: no plugin could be loaded from '/no/such/folder'"},
      {"scan --interface 127.0.0.1 --seconds 0", "scan: --seconds wants a number from 0.1 to 86400"},
      {"blink --interface 127.0.0.1", "devhostctl: blink: --mac MAC is required"},
      {"blink --interface 127.0.0.1 --frobnicate" + mac, "devhostctl: blink: unknown option '--frobnicate'"},
      {"set-address --interface 127.0.0.1 --old-ip 10.1.1.7 --ip 10.1.1.8 --netmask 255.0.0.0" + mac,
       "devhostctl: set-address: --user U is required"},
      {"set-address --interface 127.0.0.1 --old-ip 10.1.1.7 --user u" + mac,
       "devhostctl: set-address: --ip and --netmask are required without --dhcp"},
  };
  for (const Case& c : cases) {
    const auto result = run(words(c.arguments));
    EXPECT_EQ(result.status, 1) << c.arguments << "\n" << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << "\n" << result.output;
  }
}

}  // namespace
