// "Scan": the per-interface device lists, replacement and expiry of answers, the device
// document, and the removal that "SetAddress" makes.
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "devhost/scan_results.h"
#include "devhost/vendor_model_map.h"
#include "tests/deployment_client/depl_fixture.h"

namespace depl_test {
namespace {

std::atomic<int64_t> g_now{1000};
int64_t fakeNow() { return g_now.load(); }

DeviceDesc device(const char* serial, const char* mac, const char* ip, int32_t sigPort = 0) {
  DeviceDesc d;
  initDeviceDesc(d);
  std::snprintf(d.VendorName, sizeof d.VendorName, "Axis");
  std::snprintf(d.ModelName, sizeof d.ModelName, "M1");
  std::snprintf(d.SerialNumber, sizeof d.SerialNumber, "%s", serial);
  std::snprintf(d.ifaces[0].MACaddress, sizeof d.ifaces[0].MACaddress, "%s", mac);
  std::snprintf(d.ifaces[0].addrs[0].IP, sizeof d.ifaces[0].addrs[0].IP, "%s", ip);
  d.SigPort = sigPort;
  return d;
}

class ScanTest : public DeplTest {
 protected:
  void SetUp() override {
    DeplTest::SetUp();
    g_now = 1000;
    store().setClockForTests(&fakeNow);
  }
  DevHost::ScanResultStore& store() { return manager_->scanResults(); }

  void deliver(const char* iface, std::vector<DeviceDesc> records) {
    DevHost::ScanResultStore::onDevices(records.data(), static_cast<unsigned>(records.size()), &store(), addr(iface));
  }
  std::vector<std::string> ips(const char* iface) {
    std::vector<std::string> out;
    if (auto list = store().find(addr(iface))) {
      for (const auto& d : list->snapshot()) out.push_back(d.IP);
    }
    return out;
  }
};

TEST_F(ScanTest, FirstScanIsEmptyAndLaterScansListWhatAnsweredThrough) {
  const disc_test::LoadedPlugin plugin = load("TQLX");
  plugin.behave(0, 0, 0, 2);
  const Reply first = run("Scan", R"({"interface":"192.168.1.10/24","other":"x"})");
  EXPECT_EQ(first.rc, 0);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.body, R"({"devices":[]})");
  EXPECT_EQ(first.contentType, "");
  const auto finds = recorder_.calls("DFind");
  ASSERT_EQ(finds.size(), 1u);
  EXPECT_EQ(finds[0].count, 1u);
  EXPECT_EQ(finds[0].addressValues[0], addr("192.168.1.10"));

  EXPECT_EQ(plugin.flush(), 1u);
  const Reply second = run("Scan", R"({"interface":"192.168.1.10:80"})");
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(second.body.c_str()).HasParseError()) << second.body;
  const auto& devices = doc["devices"];
  ASSERT_EQ(devices.Size(), 2u);
  EXPECT_STREQ(devices[0]["SerialNumber"].GetString(), "TQLX-0");
  EXPECT_STREQ(devices[1]["IP"].GetString(), "10.0.0.2");
  EXPECT_STREQ(devices[1]["Netmask"].GetString(), "255.255.255.0");
  EXPECT_EQ(devices[1]["ModelID"].GetInt(), -1);

  // Answers for an interface no "Scan" named are dropped.
  deliver("10.9.9.9", {device("s", "m", "1.1.1.1")});
  EXPECT_EQ(store().find(addr("10.9.9.9")), nullptr);
}

TEST_F(ScanTest, InterfaceMemberIsCheckedBeforeAnythingHappens) {
  load("TQLX");
  const Reply none = run("Scan", "{}");
  EXPECT_EQ(none.rc, 0);
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body, "");
  for (const char* body : {R"({"x":"1","interface":"10.0.0.1"})", R"({"interface":""})", R"({"interface":"10.0.0"})",
                           R"({"interface":"10.0.0.1.5"})", R"({"interface":"10.0.0.256"})", "nonsense"}) {
    SCOPED_TRACE(body);
    const Reply reply = run("Scan", body);
    if (std::string(body) == "nonsense") {
      EXPECT_EQ(reply.status, 400);
      EXPECT_EQ(reply.rc, 0);
    } else {
      expectInvalidData(reply);
    }
  }
  EXPECT_TRUE(recorder_.calls("DFind").empty());
}

TEST_F(ScanTest, AnswersReplaceOlderOnesAndExpireAfterThreeSeconds) {
  run("Scan", R"({"interface":"10.0.0.1"})");
  deliver("10.0.0.1", {device("s1", "aa", "10.0.0.11"), device("s2", "", "10.0.0.12"), device("s3", "", "10.0.0.13")});
  EXPECT_EQ(ips("10.0.0.1"), (std::vector<std::string>{"10.0.0.11", "10.0.0.12", "10.0.0.13"}));
  // Same MAC, other serial: the same device, moved to the end.
  g_now = 1002;
  deliver("10.0.0.1", {device("other", "aa", "10.0.0.21")});
  // No MAC: matched by serial number.
  deliver("10.0.0.1", {device("s2", "", "10.0.0.22")});
  EXPECT_EQ(ips("10.0.0.1"), (std::vector<std::string>{"10.0.0.13", "10.0.0.21", "10.0.0.22"}));

  g_now = 1003;  // 10.0.0.13 is exactly 3 seconds old
  EXPECT_NE(run("Scan", R"({"interface":"10.0.0.1"})").body.find("10.0.0.13"), std::string::npos);
  g_now = 1004;
  const Reply later = run("Scan", R"({"interface":"10.0.0.1"})");
  EXPECT_EQ(later.body.find("10.0.0.13"), std::string::npos);
  EXPECT_NE(later.body.find("10.0.0.22"), std::string::npos);
}

// The list keeps indexes for its updates; whatever they do, the records must stay those that a
// plain search for the first match, a removal and an append leave, in the same order.
TEST(ScanStore, IndexedUpdatesMatchFirstMatchReplacementInArrivalOrder) {
  struct Plain {
    std::string mac, serial, ip;
    int64_t stamp;
  };
  std::vector<Plain> expected;
  DevHost::DiscoveredDevices list;
  const DevHost::DeploymentSettings settings;
  // Few MAC addresses and serial numbers (the empty ones among them), so that answers keep
  // meeting records of the same device by either key.
  const char* macs[] = {"", "", "m1", "m2", "m3"};
  const char* serials[] = {"", "s1", "s2", "s3"};
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int64_t now = 1000;
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const uint32_t what = next(20);
    if (what == 0) {
      now += static_cast<int64_t>(next(3));
      list.removeStale(now);
      expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Plain& p) { return now - p.stamp > 3; }),
                     expected.end());
    } else if (what == 1) {
      const std::string ip = "10.0.0." + std::to_string(next(40));
      list.removeByIp(ip);
      expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Plain& p) { return p.ip == ip; }),
                     expected.end());
    } else {
      const std::string mac = macs[next(5)], serial = serials[next(4)], ip = "10.0.0." + std::to_string(step % 40);
      list.update(device(serial.c_str(), mac.c_str(), ip.c_str()), now, settings);
      const auto same = std::find_if(expected.begin(), expected.end(), [&](const Plain& p) {
        return mac.empty() ? p.serial == serial : p.mac == mac;
      });
      if (same != expected.end()) expected.erase(same);
      expected.push_back({mac, serial, ip, now});
    }
    const std::vector<DevHost::ScannedDevice> listed = list.snapshot();
    ASSERT_EQ(listed.size(), expected.size());
    for (size_t i = 0; i < listed.size(); ++i) {
      ASSERT_EQ(listed[i].MACaddress, expected[i].mac) << i;
      ASSERT_EQ(listed[i].SerialNumber, expected[i].serial) << i;
      ASSERT_EQ(listed[i].IP, expected[i].ip) << i;
    }
  }
}

TEST_F(ScanTest, AddressTextGivesIpPortAndMask) {
  run("Scan", R"({"interface":"10.0.0.1"})");
  deliver("10.0.0.1", {device("a", "1", "10.1.2.3:8080/16"), device("b", "2", "10.1.2.4:8080/16", 554),
                       device("c", "3", "10.1.2.5/0"), device("d", "4", "10.1.2.6"),
                       device("e", "5", "10.1.2.7:x/33"), device("f", "6", "10.1.2.8:99999999999/-1")});
  const auto list = store().find(addr("10.0.0.1"))->snapshot();
  ASSERT_EQ(list.size(), 6u);
  struct Expect {
    const char* ip;
    int32_t port;
    const char* mask;
  };
  const Expect expect[] = {{"10.1.2.3", 8080, "255.255.0.0"}, {"10.1.2.4", 554, "255.255.0.0"},
                           {"10.1.2.5", 0, "0.0.0.0"},       {"10.1.2.6", 0, ""},
                           {"10.1.2.7", 0, ""},              {"10.1.2.8", 0, ""}};
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].IP, expect[i].ip);
    EXPECT_EQ(list[i].SigPort, expect[i].port);
    EXPECT_EQ(list[i].Netmask, expect[i].mask);
  }
}

TEST_F(ScanTest, DefaultLoginByVendor) {
  struct Case {
    std::string vendor;
    std::string model;
    const char* user;
    const char* password;
    const char* display;
  };
  // The shipped settings.
  const Case cases[] = {
      {"Axis", "x", "root", "vugk", "Axis"},
      {DevHost::BrisvaleD, "BVN-100", "admin", "", "Brisvale"},
      {DevHost::BrisvaleD, "BVC", "admin", "", "Brisvale"},
      {DevHost::BrisvaleD, "XBVN", "Admin", "8053", "Brisvale"},
      {DevHost::BrisvaleD, "bvc-1", "Admin", "8053", "Brisvale"},
      {"Oncam", "Evo", "admin", "pelto", "Oncam"},
      {"axis", "x", "admin", "", "axis"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vendor + "/" + c.model);
    DeviceDesc d = device("s", "m", "1.2.3.4");
    std::snprintf(d.VendorName, sizeof d.VendorName, "%s", c.vendor.c_str());
    std::snprintf(d.ModelName, sizeof d.ModelName, "%s", c.model.c_str());
    const DevHost::ScannedDevice scanned = DevHost::ScannedDevice::fromDesc(d, 0, *store().settings());
    EXPECT_EQ(scanned.DefaultUsername, c.user);
    EXPECT_EQ(scanned.DefaultPassword, c.password);
    EXPECT_EQ(scanned.DisplayVendorName, c.display);
  }
}

TEST_F(ScanTest, AnswersArrivingWhileTheSettingsAreReadAgain) {
  run("Scan", R"({"interface":"10.0.0.1"})");
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread answers([&] {
    for (; !stop; ++delivered) deliver("10.0.0.1", {device("s", "", "10.0.0.5")});
  });
  for (int i = 0; i < 20 || delivered < 100; ++i) {
    EXPECT_EQ(InitDeploymentClientWrapper((scratch_ + "/none").c_str()), 0);
  }
  stop = true;
  answers.join();
  const auto list = store().find(addr("10.0.0.1"))->snapshot();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].DefaultPassword, "vugk");
}

TEST_F(ScanTest, DocumentHasEveryKeyInOrderEscapedAndFitsOrIsLeftOut) {
  run("Scan", R"({"interface":"10.0.0.1"})");
  DeviceDesc d = device("s\"1\\", "aa", "10.1.2.3");
  d.DeviceName[0] = '\x01';
  d.canSendBlink = 1;
  // Texts the device left without a NUL are read within their arrays.
  std::memset(d.Version, 'v', sizeof d.Version);
  deliver("10.0.0.1", {d});
  const std::string document = store().find(addr("10.0.0.1"))->writeJson();
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(document.c_str()).HasParseError()) << document;
  const auto& obj = doc["devices"][0];
  const char* keys[] = {"DisplayVendorName", "VendorName", "ModelName", "DefaultUsername", "DefaultPassword",
                        "ModelID", "SubModelID", "SerialNumber", "MACaddress", "Version", "DeviceClass",
                        "DeviceName", "MaxNameLength", "DiscoveryProtocol", "canSetNetwork", "SigPort", "StationID",
                        "DHCP", "IP", "Netmask", "Gateway", "DNS1", "DNS2", "videoSources", "canSendBlink",
                        "HasSetup", "SetupPage", "SetupIsHttps", "ProxyHas2Port", "CanSendFw", "canSetDNS1",
                        "canSetDNS2", "canSetMAC"};
  ASSERT_EQ(obj.MemberCount(), std::size(keys));
  size_t i = 0;
  for (const auto& member : obj.GetObject()) EXPECT_STREQ(member.name.GetString(), keys[i++]);
  EXPECT_STREQ(obj["SerialNumber"].GetString(), "s\"1\\");
  EXPECT_STREQ(obj["DeviceName"].GetString(), "\x01");
  EXPECT_EQ(std::string(obj["Version"].GetString()), std::string(100, 'v'));
  EXPECT_TRUE(obj["canSendBlink"].GetBool());
  EXPECT_EQ(obj["DHCP"].GetInt(), -1);
  EXPECT_EQ(document.find(' '), std::string::npos);

  const int size = static_cast<int>(document.size());
  EXPECT_EQ(run("Scan", R"({"interface":"10.0.0.1"})", size + 1).body, "");
  EXPECT_EQ(run("Scan", R"({"interface":"10.0.0.1"})", size + 2).body, document);
}

// A device's bytes that are not UTF-8 must not make the document unreadable to a strict reader;
// well-formed text passes unchanged.
TEST_F(ScanTest, DocumentStaysValidUtf8WhateverTheDeviceSends) {
  const struct {
    const char* sent;
    const char* listed;
  } cases[] = {
      {"B\xC3\xBCro \xE2\x82\xAC \xF0\x9F\x93\xB7", "B\xC3\xBCro \xE2\x82\xAC \xF0\x9F\x93\xB7"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},              // a byte that starts nothing
      {"a\xC3", "a\xEF\xBF\xBD"},                       // cut short at the end
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\x80" "ok", "\xEF\xBF\xBD" "ok"},               // a lone continuation byte
  };
  run("Scan", R"({"interface":"10.0.0.1"})");
  for (const auto& c : cases) {
    DeviceDesc d = device("s", "aa", "10.1.2.3");
    std::snprintf(d.DeviceName, sizeof d.DeviceName, "%s", c.sent);
    deliver("10.0.0.1", {d});
    const std::string document = store().find(addr("10.0.0.1"))->writeJson();
    rapidjson::Document doc;
    ASSERT_FALSE(doc.Parse<rapidjson::kParseValidateEncodingFlag>(document.c_str()).HasParseError()) << document;
    EXPECT_STREQ(doc["devices"][0]["DeviceName"].GetString(), c.listed) << c.sent;
  }
}

TEST_F(ScanTest, SetAddressRemovesTheDeviceOnlyWhenItIsSent) {
  load("TQLX");
  run("Scan", R"({"interface":"10.0.0.1"})");
  deliver("10.0.0.1", {device("a", "1", "10.0.0.5/24"), device("b", "2", "10.0.0.6"), device("c", "3", "10.0.0.5")});
  expectInvalidData(run("SetAddress", R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5",)"
                                      R"("MAC":"1"})"));
  EXPECT_EQ(ips("10.0.0.1").size(), 3u);
  ASSERT_EQ(run("SetAddress", R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1:9","old_IP":"10.0.0.5",)"
                              R"("MAC":"1","username":"u","DHCP":"True"})")
                .status,
            200);
  EXPECT_EQ(ips("10.0.0.1"), (std::vector<std::string>{"10.0.0.6"}));
}

TEST_F(ScanTest, AnswersArrivingDuringScansAndRemovals) {
  load("TQLX");
  run("Scan", R"({"interface":"10.0.0.1"})");
  std::atomic<bool> stop{false};
  std::thread answers([&] {
    for (int i = 0; !stop; ++i) deliver("10.0.0.1", {device(std::to_string(i % 7).c_str(), "", "10.0.0.5")});
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(run("Scan", R"({"interface":"10.0.0.1"})").status, 200);
    run("SetAddress", R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","MAC":"1",)"
                      R"("username":"u","DHCP":"True"})");
  }
  stop = true;
  answers.join();
  EXPECT_LE(ips("10.0.0.1").size(), 7u);
}

}  // namespace
}  // namespace depl_test
