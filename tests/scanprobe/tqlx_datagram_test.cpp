// TQLX datagrams: the requests scanprobe builds, answers read into device records (including
// hostile ones) and the identity answer, read back through the answer reader.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "common/device_classes.h"
#include "test_support.h"
#include "tqlx_datagram.h"
#include "tqlxsim/simulator.h"

using namespace scanprobe;
using scanprobe_test::ipv4;
using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;

namespace {

uint16_t get16(const Datagram& d, std::size_t at) { return static_cast<uint16_t>(d.at(at) | (d.at(at + 1) << 8)); }
uint32_t get32(const Datagram& d, std::size_t at) {
  return d.at(at) | (d.at(at + 1) << 8) | (d.at(at + 2) << 16) | (static_cast<uint32_t>(d.at(at + 3)) << 24);
}

struct Tlv {
  uint16_t type;
  Bytes value;
};

// Walks a datagram we built; fails the test on a malformed one.
std::vector<Tlv> tlvs(const Datagram& d) {
  std::vector<Tlv> out;
  EXPECT_GE(d.size(), kTqlxHeaderSize);
  std::size_t at = kTqlxHeaderSize;
  const uint32_t count = get32(d, 24);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t length = get16(d, at + 2);
    EXPECT_LE(at + 4 + length, d.size());
    out.push_back({get16(d, at), Bytes(d.begin() + at + 4, d.begin() + at + 4 + length)});
    at += 4 + length;
  }
  EXPECT_EQ(at, d.size()) << "bytes after the last TLV";
  return out;
}

Bytes addr(const char* dotted) {
  const uint32_t a = ipv4(dotted);
  Bytes b(4);
  std::memcpy(b.data(), &a, 4);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kMac6 = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0x00, 0x00};

Bytes interfaceValue(const Bytes& mac, const char* ip, const char* mask, const char* gateway) {
  return cat({mac, addr(ip), addr(mask), addr(gateway)});
}

Bytes model(uint16_t m, uint16_t s) {
  return {static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8)};
}

ModelTable testModels() {
  return parse_model_table(
      "modelno,model,sub_modelno,sub_model,zrt_model,device_class,setup_page,setup_is_https,proxy_has_2_port,set_blink\r\n"
      "0x0000,C,0x0001,Cam One,Z,Camera,/cam,TRUE,FALSE,TRUE\r\n"
      "0x0006,N,0x0007,Nvr Seven,Z,NVR/VMS,/nvr,FALSE,TRUE,TRUE\r\n"
      "0x0006,N,0x000A,Nvr Ten,Z,NVR/VMS,/nvr,FALSE,TRUE,TRUE\r\n"
      "0x0100,V,0x0001,Vms,Z,NVR/VMS,,FALSE,FALSE,FALSE\r\n"
      "0x0004,M,0x0001,Monitor,Z,Monitor,,FALSE,FALSE,TRUE\r\n"
      "0x0005,I,0x0001,Io,Z,I/O Board,,FALSE,FALSE,TRUE\r\n"
      "0x0009,X,0x0001,Odd,Z,camera,,FALSE,FALSE,TRUE\r\n");
}

DeviceDesc read(const Bytes& datagram, bool expectAnswer = true) {
  DeviceDesc desc;
  EXPECT_EQ(build_device_desc(datagram.data(), datagram.size(), testModels(), desc), expectAnswer);
  return desc;
}

}  // namespace

TEST(TqlxRequests, DiscoveryAndBlinkBytes) {
  const Datagram discovery = discovery_request();
  const Datagram expectedDiscovery = {'X', 'L', 'Q', 'T', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(discovery, expectedDiscovery);

  const Datagram blink = blink_request(mac_from_text("00:11:22:33:44:55"));
  ASSERT_EQ(blink.size(), 32u);
  EXPECT_EQ(get32(blink, 4), 0u);
  EXPECT_EQ(Bytes(blink.begin() + 16, blink.begin() + 24), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0}));
  EXPECT_EQ(get32(blink, 24), 1u);
  EXPECT_EQ(get16(blink, 28), 5);
  EXPECT_EQ(get16(blink, 30), 0);
}

TEST(TqlxRequests, MacTextToBytes) {
  struct Case {
    const char* text;
    Bytes bytes;
  } cases[] = {
      {"00:11:22:33:44:55", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0}},
      {"00:11:22:33:44:55:66:77", {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
      {"AA:bb:CC:dd:EE:ff", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0, 0}},
      // Eight pairs are expected of anything not 17 long; reading stops at the first bad pair.
      {"0:1:2:3:4:5", {0, 1, 2, 3, 4, 5, 0, 0}},
      {"00:11:zz:33:44:55", {0x00, 0x11, 0, 0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
      {nullptr, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const MacBytes mac = mac_from_text(c.text);
    EXPECT_EQ(Bytes(mac.begin(), mac.end()), c.bytes) << (c.text ? c.text : "(null)");
  }
}

TEST(TqlxRequests, NetConfigStaticAddressAndCredentials) {
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  cfg.addressChanged = 1;
  cfg.ipAddress = ipv4("10.1.2.3");
  cfg.netmask = ipv4("255.255.0.0");
  cfg.gateway = ipv4("10.1.0.1");
  std::strcpy(cfg.modelName, "never sent");
  const Datagram d = net_config_request("longusername", "pw", mac_from_text("00:11:22:33:44:55"),
                                        mac_from_text("00:11:22:33:44:66"), cfg);
  EXPECT_EQ(get32(d, 4), 2u);
  EXPECT_EQ(Bytes(d.begin() + 16, d.begin() + 24), (Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0}));
  const auto t = tlvs(d);
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0].type, kTlvCredentials);
  // Eight bytes of the user (not terminated), zero, the password zero-padded, zero, two zeros.
  EXPECT_EQ(t[0].value, (Bytes{'l', 'o', 'n', 'g', 'u', 's', 'e', 'r', 0, 'p', 'w', 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(t[1].type, kTlvInterface);
  EXPECT_EQ(t[1].value, interfaceValue({0x00, 0x11, 0x22, 0x33, 0x44, 0x66, 0, 0}, "10.1.2.3", "255.255.0.0", "10.1.0.1"));
  EXPECT_EQ(std::string(d.begin(), d.end()).find("never sent"), std::string::npos);
}

TEST(TqlxRequests, NetConfigDhcpSendsZeroAddressesAndTheDhcpTlv) {
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  cfg.addressChanged = 1;
  cfg.useDhcp = 1;
  cfg.ipAddress = ipv4("10.1.2.3");
  const auto t = tlvs(net_config_request(nullptr, nullptr, {}, mac_from_text("00:11:22:33:44:66"), cfg));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].value, Bytes(20, 0));
  EXPECT_EQ(t[1].value, interfaceValue({0x00, 0x11, 0x22, 0x33, 0x44, 0x66, 0, 0}, "0.0.0.0", "0.0.0.0", "0.0.0.0"));
  EXPECT_EQ(t[2].type, kTlvDhcp);
  EXPECT_EQ(t[2].value, (Bytes{1, 0, 0, 0}));
}

TEST(TqlxRequests, NetConfigNames) {
  struct Case {
    const char* name;
    std::vector<Bytes> values;
  } cases[] = {
      {"Cam", {Bytes{'C', 'a', 'm', 0}}},
      {"Lobby", {Bytes{'L', 'o', 'b', 'b', 'y', 0, 0, 0}}},
      // Fifteen characters still fit the short name with its zero.
      {"ABCDEFGHIJKLMNO", {Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0}}},
      // Twenty: 15 characters and a zero, then the whole name in 24 bytes.
      {"ABCDEFGHIJKLMNOPQRST",
       {Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 0},
        cat({Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T'},
             Bytes(4, 0)})}},
      // Bytes outside 32..127 are removed before the length is taken.
      {"\x01Te\tst\xff", {Bytes{'T', 'e', 's', 't', 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    NetCfgDesc cfg;
    initNetCfgDesc(cfg);
    cfg.nameChanged = 1;
    std::strcpy(cfg.name, c.name);
    const auto t = tlvs(net_config_request("u", "p", {}, {}, cfg));
    ASSERT_EQ(t.size(), 1 + c.values.size()) << c.name;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      EXPECT_EQ(t[1 + i].type, kTlvShortName);
      EXPECT_EQ(t[1 + i].value, c.values[i]) << c.name << " TLV " << i;
    }
  }

  // 99 characters: the second value is capped at 64 bytes, 63 characters and a zero.
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  cfg.nameChanged = 1;
  std::memset(cfg.name, 'n', 99);
  const auto t = tlvs(net_config_request("u", "p", {}, {}, cfg));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[2].value.size(), 64u);
  EXPECT_EQ(t[2].value[62], 'n');
  EXPECT_EQ(t[2].value[63], 0);
}

TEST(TqlxRequests, NetConfigDnsServers) {
  struct Case {
    uint8_t dns1Changed, dns2Changed;
    const char* dns1;
    const char* dns2;
    std::vector<const char*> sent;
  } cases[] = {
      {0, 1, "0.0.0.0", "10.0.0.53", {"10.0.0.53"}},
      {1, 0, "10.0.0.1", "0.0.0.0", {"10.0.0.1"}},
      {1, 1, "10.0.0.1", "10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
      {1, 1, "0.0.0.0", "0.0.0.0", {"0.0.0.0", "0.0.0.0"}},  // clears both servers
      {0, 0, "10.0.0.1", "10.0.0.2", {}},
  };
  for (const Case& c : cases) {
    NetCfgDesc cfg;
    initNetCfgDesc(cfg);
    cfg.dns1Changed = c.dns1Changed;
    cfg.dns2Changed = c.dns2Changed;
    cfg.dns1 = ipv4(c.dns1);
    cfg.dns2 = ipv4(c.dns2);
    const auto t = tlvs(net_config_request("u", "p", {}, {}, cfg));
    ASSERT_EQ(t.size(), 1 + c.sent.size()) << c.dns1 << " " << c.dns2;
    for (std::size_t i = 0; i < c.sent.size(); ++i) {
      EXPECT_EQ(t[1 + i].type, kTlvDns);
      EXPECT_EQ(t[1 + i].value, addr(c.sent[i]));
    }
  }
}

TEST(TqlxRequests, NetConfigWithEverythingStaysWithinThreeHundredBytes) {
  NetCfgDesc cfg;
  std::memset(&cfg, 0xFF, sizeof cfg);  // every flag set
  std::memset(cfg.name, 'n', sizeof cfg.name);  // not terminated
  cfg.useDhcp = 1;
  const Datagram d = net_config_request("12345678901", "12345678901", {}, {}, cfg);
  EXPECT_LE(d.size(), 300u);
  EXPECT_EQ(tlvs(d).size(), 7u);  // credentials, interface, DHCP, two names, two DNS
}

TEST(TqlxAnswers, InterfaceModelAndFixedFields) {
  const DeviceDesc d = read(DatagramBuilder()
                                .tlv(kTlvInterface, interfaceValue(kMac6, "192.168.1.10", "255.255.255.0", "192.168.1.1"))
                                .tlv(kTlvModel, model(0, 1))
                                .tlv(kTlvSources, {4, 0, 9, 9, 2, 0, 0xFF, 0xFF})
                                .tlv(kTlvStation, {0x78, 0x56, 0x34, 0x12})
                                .text(kTlvSerialNumber, "SN-42", 8)
                                .text(kTlvVersion, "1.2.3", 8)
                                .build());
  EXPECT_STREQ(d.ifaces[0].MACaddress, "00:11:22:aa:bb:cc");
  EXPECT_STREQ(d.ifaces[0].addrs[0].IP, "192.168.1.10/24");
  EXPECT_STREQ(d.ifaces[0].addrs[0].Gateway, "192.168.1.1");
  EXPECT_EQ(+d.ifaces[0].addrs[0].addrKind, 4);
  EXPECT_EQ(+d.ifaces[0].addrs[0].DHCP, -1);
  EXPECT_EQ(+d.ifaceCount, 1);
  EXPECT_EQ(+d.ModelID, 0);
  EXPECT_EQ(+d.SubModelID, 1);
  EXPECT_STREQ(d.ModelName, "Cam One");
  EXPECT_STREQ(d.SetupPage, "/cam");
  EXPECT_EQ(+d.DeviceClass, kDeviceClassCamera);
  EXPECT_EQ(+d.SetupIsHttps, 1);
  EXPECT_EQ(+d.ProxyHas2Port, 0);
  EXPECT_EQ(+d.canSendBlink, 1);
  EXPECT_EQ(+d.canSetMAC, 1);  // model 0
  EXPECT_EQ(+d.videoSources, 4);
  EXPECT_EQ(+d.sourcesWord2, 2);
  EXPECT_EQ(+d.sourcesWord3, 0xFFFF);
  EXPECT_EQ(+d.StationID, 0x12345678);
  EXPECT_STREQ(d.SerialNumber, "SN-42");
  EXPECT_STREQ(d.Version, "1.2.3");
  EXPECT_STREQ(d.VendorName, "Brisvale");
  EXPECT_STREQ(d.DiscoveryProtocol, "TQLX");
  EXPECT_EQ(+d.canSetNetwork, 1);
  EXPECT_EQ(+d.CanSendFw, 1);
  EXPECT_EQ(+d.HasSetup, 1);
}

TEST(TqlxAnswers, MacPairsAndPrefixes) {
  struct Case {
    Bytes mac;
    const char* mask;
    const char* macText;
    const char* ip;
  } cases[] = {
      {{0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0x01, 0x02}, "255.255.240.0", "00:11:22:aa:bb:cc:01:02", "10.0.0.1/20"},
      {kMac6, "0.0.0.0", "00:11:22:aa:bb:cc", "10.0.0.1/0"},
      {kMac6, "255.255.255.255", "00:11:22:aa:bb:cc", "10.0.0.1/32"},
      // The prefix counts one bits, wherever they stand.
      {kMac6, "0.255.0.1", "00:11:22:aa:bb:cc", "10.0.0.1/9"},
  };
  for (const Case& c : cases) {
    const DeviceDesc d = read(DatagramBuilder().tlv(kTlvInterface, interfaceValue(c.mac, "10.0.0.1", c.mask, "0.0.0.0")).build());
    EXPECT_STREQ(d.ifaces[0].MACaddress, c.macText);
    EXPECT_STREQ(d.ifaces[0].addrs[0].IP, c.ip);
  }
  // Every digit count of an address part, and both ends of the byte range.
  const Bytes mac8 = {0xF0, 0x0F, 0xFF, 0x00, 0x9A, 0xA9, 0x10, 0x01};
  const DeviceDesc d = read(DatagramBuilder().tlv(kTlvInterface, interfaceValue(mac8, "0.9.10.99", "255.0.0.0", "100.199.200.255")).build());
  EXPECT_STREQ(d.ifaces[0].MACaddress, "f0:0f:ff:00:9a:a9:10:01");
  EXPECT_STREQ(d.ifaces[0].addrs[0].IP, "0.9.10.99/8");
  EXPECT_STREQ(d.ifaces[0].addrs[0].Gateway, "100.199.200.255");
}

TEST(TqlxAnswers, ShortAndLongNames) {
  const Bytes shortName = {'C', 'A', 'M', '-', '1', 0, 0, 0};
  const std::string longName = "Entrance camera north";
  struct Case {
    const char* what;
    bool shortFirst, withShort, withLong;
    const char* name;
    int maxLength;
    uint8_t dnsFlags;
  } cases[] = {
      {"short then long", true, true, true, "Entrance camera north", 63, 1},
      {"long then short", false, true, true, "Entrance camera north", 63, 1},
      {"short only", true, true, false, "CAM-1", 15, 0},
      {"long only", true, false, true, "Entrance camera north", 63, 1},
  };
  for (const Case& c : cases) {
    DatagramBuilder b;
    if (c.withShort && c.shortFirst) b.tlv(kTlvShortName, shortName);
    if (c.withLong) b.text(kTlvLongName, longName, 24);
    if (c.withShort && !c.shortFirst) b.tlv(kTlvShortName, shortName);
    const DeviceDesc d = read(b.build());
    EXPECT_STREQ(d.DeviceName, c.name) << c.what;
    EXPECT_EQ(+d.MaxNameLength, c.maxLength) << c.what;
    EXPECT_EQ(+d.canSetDNS1, c.dnsFlags) << c.what;
    EXPECT_EQ(+d.canSetDNS2, c.dnsFlags) << c.what;
  }

  // A long name shorter than the short one before it leaves no trace of the short one.
  const DeviceDesc d = read(DatagramBuilder().text(kTlvShortName, "LONGSHORTNAME", 16).text(kTlvLongName, "Ab", 4).build());
  EXPECT_STREQ(d.DeviceName, "Ab");
  EXPECT_EQ(std::string(d.DeviceName, sizeof d.DeviceName).find("SHORT"), std::string::npos);
}

TEST(TqlxAnswers, TextLimitsAndCleaning) {
  const DeviceDesc d = read(DatagramBuilder()
                                .text(kTlvShortName, "0123456789ABCDEFGHIJ", 20)  // 15 characters read
                                .tlv(kTlvVersion, Bytes(150, 'v'))                // cut to 100... to the field
                                .text(kTlvSerialNumber, "\x01S\x7fN\x80\x1f", 8)
                                .build());
  EXPECT_STREQ(d.DeviceName, "0123456789ABCDE");
  EXPECT_EQ(std::strlen(d.Version), sizeof d.Version - 1);  // the field keeps its terminating zero
  EXPECT_STREQ(d.SerialNumber, "S\x7fN");

  // Serial numbers and long names above 64 bytes are skipped whole.
  const DeviceDesc skipped = read(DatagramBuilder()
                                      .text(kTlvShortName, "short", 8)
                                      .text(kTlvSerialNumber, "serial", 65)
                                      .text(kTlvLongName, "long", 65)
                                      .build());
  EXPECT_STREQ(skipped.SerialNumber, "");
  EXPECT_STREQ(skipped.DeviceName, "short");
  EXPECT_EQ(+skipped.MaxNameLength, 15);
}

TEST(TqlxAnswers, DnsServersAndDhcp) {
  const DeviceDesc d = read(DatagramBuilder()
                                .tlv(kTlvDns, addr("10.0.0.1"))
                                .tlv(kTlvDns, addr("10.0.0.2"))
                                .tlv(kTlvDns, addr("10.0.0.3"))
                                .tlv(kTlvDhcp, {0, 2, 0, 0})
                                .build());
  EXPECT_STREQ(d.DNS1, "10.0.0.1");
  EXPECT_STREQ(d.DNS2, "10.0.0.2");
  EXPECT_EQ(+d.canSetNetwork, 2);
  EXPECT_EQ(+d.ifaces[0].addrs[0].DHCP, 1);

  struct Case {
    uint8_t flags;
    int dhcp;
  } cases[] = {{2, 1}, {4, 2}, {6, 1}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(+read(DatagramBuilder().tlv(kTlvDhcp, {1, c.flags, 0, 0}).build()).ifaces[0].addrs[0].DHCP, c.dhcp)
        << int(c.flags);
  }
}

TEST(TqlxAnswers, ClassAdjustments) {
  struct Case {
    uint16_t model, sub;
    int32_t modelId;
    int deviceClass, canSetNetwork;
    uint8_t canSendBlink, canSendFw, hasSetup, canSetMac;
    int dhcp;
  } cases[] = {
      {6, 7, 6, kDeviceClassNvrVms, 2, 0, 1, 1, 1, 1},
      {6, 10, 6, kDeviceClassNvrVms, 2, 0, 0, 1, 1, 1},
      {0x100, 1, 0x100, kDeviceClassNvrVms, 0, 0, 0, 0, 0, 1},
      {4, 1, 4, kDeviceClassMonitor, 0, 1, 0, 0, 0, 1},
      {5, 1, 5, kDeviceClassIoBoard, 1, 1, 0, 1, 0, -1},
      // A class text that is no device-class name (case differs) gives class 0.
      {9, 1, 9, kDeviceClassUnknown, 2, 1, 1, 1, 0, 1},
      // Not in the table: model fields stay unreported.
      {0x77, 0x77, -1, kDeviceClassUnknown, 2, 0, 1, 1, 0, 1},
  };
  for (const Case& c : cases) {
    const DeviceDesc d = read(DatagramBuilder().tlv(kTlvModel, model(c.model, c.sub)).tlv(kTlvDhcp, {1, 2, 0, 0}).build());
    SCOPED_TRACE(testing::Message() << c.model << "/" << c.sub);
    EXPECT_EQ(+d.ModelID, c.modelId);
    EXPECT_EQ(+d.DeviceClass, c.deviceClass);
    EXPECT_EQ(+d.canSetNetwork, c.canSetNetwork);
    EXPECT_EQ(+d.canSendBlink, c.canSendBlink);
    EXPECT_EQ(+d.CanSendFw, c.canSendFw);
    EXPECT_EQ(+d.HasSetup, c.hasSetup);
    EXPECT_EQ(+d.canSetMAC, c.canSetMac);
    EXPECT_EQ(+d.ifaces[0].addrs[0].DHCP, c.dhcp);
  }
}

TEST(TqlxAnswers, DatagramsThatAreNoAnswerAreIgnored) {
  Bytes foreignMagic = DatagramBuilder().tlv(kTlvVersion, {'x'}).build();
  foreignMagic[0] = 'Y';
  Bytes short27 = DatagramBuilder().tlv(kTlvVersion, {'x'}).build();
  short27.resize(27);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"header alone", DatagramBuilder().build()},
      {"27 bytes", short27},
      {"foreign magic", foreignMagic},
      {"request", DatagramBuilder(0).tlv(kTlvBlink, {}).build()},
      {"set configuration", DatagramBuilder(2).tlv(kTlvVersion, {'x'}).build()},
      {"type 7", DatagramBuilder(7).tlv(kTlvVersion, {'x'}).build()},
      {"empty", {}},
  };
  for (const auto& c : cases) {
    DeviceDesc d;
    EXPECT_FALSE(build_device_desc(c.bytes.data(), c.bytes.size(), testModels(), d)) << c.what;
    EXPECT_STREQ(d.VendorName, "") << c.what;
  }
  EXPECT_EQ(classify_datagram(DatagramBuilder(0).build().data(), 28), DatagramKind::kRequest);
}

TEST(TqlxAnswers, HostileFramingEndsTheWalkAndKeepsWhatWasRead) {
  const Bytes good = DatagramBuilder().text(kTlvShortName, "first", 8).build();
  struct Case {
    const char* what;
    Bytes tail;       // appended after the good TLV
    uint32_t count;   // TLV count written into the header
  } cases[] = {
      {"count beyond the TLVs", {}, 0xFFFFFFFF},
      {"half a TLV header", {0x01, 0x00, 0x04}, 2},
      {"value past the end", {0x01, 0x00, 0xFF, 0xFF, 'x', 'y'}, 2},
      {"interface shorter than 20", {0x02, 0x00, 0x04, 0x00, 1, 2, 3, 4}, 2},
      {"model shorter than 4", {0x03, 0x00, 0x02, 0x00, 6, 0}, 2},
      {"zero-length fixed TLVs", {0x06, 0, 0, 0, 0x07, 0, 0, 0, 0x0D, 0, 0, 0, 0x02, 0x10, 0, 0}, 5},
      {"unknown types skipped", {0x34, 0x12, 0x02, 0x00, 9, 9, 0x01, 0x00, 0x04, 0x00, 'n', 'e', 'w', 0}, 3},
  };
  for (const Case& c : cases) {
    Bytes d = good;
    d.insert(d.end(), c.tail.begin(), c.tail.end());
    for (int i = 0; i < 4; ++i) d[24 + i] = static_cast<uint8_t>(c.count >> (8 * i));
    // An exact-size heap copy: ASan catches any read past the received bytes.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size()]);
    std::memcpy(exact.get(), d.data(), d.size());
    DeviceDesc desc;
    ASSERT_TRUE(build_device_desc(exact.get(), d.size(), testModels(), desc)) << c.what;
    EXPECT_STREQ(desc.DeviceName, std::string(c.what) == "unknown types skipped" ? "new" : "first") << c.what;
    EXPECT_EQ(+desc.ifaceCount, 0) << c.what;
    EXPECT_EQ(+desc.ModelID, -1) << c.what;
    EXPECT_EQ(+desc.StationID, -1) << c.what;
  }
}

TEST(TqlxAnswers, RandomDatagramsNeverReadOutOfBounds) {
  std::mt19937 random(20261231);
  const ModelTable models = testModels();
  DeviceDesc desc;
  for (int round = 0; round < 20000; ++round) {
    const std::size_t size = kTqlxHeaderSize + random() % 200;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
    const Bytes header = DatagramBuilder().build();
    std::memcpy(bytes.get(), header.data(), 24);
    bytes[24] = static_cast<uint8_t>(1 + random() % 8);
    // Small lengths and interesting types, so the walk gets past the first TLV.
    for (std::size_t at = kTqlxHeaderSize; at + 4 <= size; at += 4 + bytes[at + 2]) {
      const uint16_t types[] = {0, 1, 2, 3, 6, 7, 13, 14, 4097, 4098};
      const uint16_t type = types[random() % 10];
      bytes[at] = static_cast<uint8_t>(type);
      bytes[at + 1] = static_cast<uint8_t>(type >> 8);
      bytes[at + 2] = static_cast<uint8_t>(random() % 40);
      bytes[at + 3] = random() % 16 == 0 ? 0xFF : 0;
      if (bytes[at + 3] != 0) break;
    }
    build_device_desc(bytes.get(), size, models, desc);
    ASSERT_EQ(+desc.DeviceName[sizeof desc.DeviceName - 1], 0);
    ASSERT_LT(std::strlen(desc.Version), sizeof desc.Version);
  }
}

namespace {

DeviceDesc identityRecord() {
  DeviceDesc d;
  initDeviceDesc(d);
  d.ifaceCount = 2;
  std::strcpy(d.ifaces[0].addrs[0].IP, "10.9.9.9/8");
  std::strcpy(d.ifaces[1].MACaddress, "00:11:22:aa:bb:cc");
  std::strcpy(d.ifaces[1].addrs[3].IP, "192.168.7.5/20");
  std::strcpy(d.ifaces[1].addrs[3].Gateway, "192.168.0.1");
  d.ifaces[1].addrs[3].DHCP = 2;
  d.ModelID = 6;
  d.SubModelID = 7;
  std::strcpy(d.DeviceName, "Recorder");
  std::strcpy(d.DNS1, "8.8.8.8");
  std::strcpy(d.DNS2, "8.8.4.4");
  std::strcpy(d.Version, "2.0.1");
  d.videoSources = 16;
  d.StationID = 77;
  std::strcpy(d.SerialNumber, "not sent");
  return d;
}

const uint8_t kRequestSender[8] = {1, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

TEST(TqlxIdentityAnswer, ReadsBackThroughTheAnswerReader) {
  const DeviceDesc identity = identityRecord();
  const Datagram a = build_identity_answer(kRequestSender, identity, "192.168.7.5", ipv4("192.168.7.5"));
  ASSERT_FALSE(a.empty());
  EXPECT_LE(a.size(), kIdentityAnswerCapacity);
  EXPECT_EQ(get32(a, 4), 1u);
  EXPECT_EQ(Bytes(a.begin() + 8, a.begin() + 16), Bytes(8, 0));
  EXPECT_EQ(Bytes(a.begin() + 16, a.begin() + 24), Bytes(kRequestSender, kRequestSender + 8));

  const auto t = tlvs(a);
  ASSERT_EQ(t.size(), 9u);
  EXPECT_EQ(t[0].type, kTlvInterface);
  // /20 goes out as 2^20 - 1, little-endian.
  EXPECT_EQ(Bytes(t[0].value.begin() + 12, t[0].value.begin() + 16), (Bytes{0xFF, 0xFF, 0x0F, 0x00}));
  EXPECT_EQ(t[1].type, kTlvDhcp);
  EXPECT_EQ(t[1].value, (Bytes{0, 4, 0, 0}));
  EXPECT_EQ(t[4].type, kTlvDns);
  EXPECT_EQ(t[6].type, kTlvVersion);
  EXPECT_EQ(t[6].value, (Bytes{'2', '.', '0', '.', '1', 0, 0, 0}));
  EXPECT_EQ(std::string(a.begin(), a.end()).find("not sent"), std::string::npos);

  DeviceDesc back;
  ASSERT_TRUE(build_device_desc(a.data(), a.size(), testModels(), back));
  EXPECT_STREQ(back.ifaces[0].MACaddress, "00:11:22:aa:bb:cc");
  EXPECT_STREQ(back.ifaces[0].addrs[0].IP, "192.168.7.5/20");
  EXPECT_STREQ(back.ifaces[0].addrs[0].Gateway, "192.168.0.1");
  EXPECT_EQ(+back.ifaces[0].addrs[0].DHCP, 2);
  EXPECT_EQ(+back.ModelID, 6);
  EXPECT_STREQ(back.ModelName, "Nvr Seven");
  EXPECT_STREQ(back.DeviceName, "Recorder");
  EXPECT_STREQ(back.DNS1, "8.8.8.8");
  EXPECT_STREQ(back.DNS2, "8.8.4.4");
  EXPECT_STREQ(back.Version, "2.0.1");
  EXPECT_EQ(+back.videoSources, 16);
  EXPECT_EQ(+back.sourcesWord2, 0xFFFF);
  EXPECT_EQ(+back.StationID, 77);
}

TEST(TqlxIdentityAnswer, StationFollowsSourcesTwelveBytesOn) {
  DeviceDesc d;
  initDeviceDesc(d);
  d.ifaceCount = 1;
  std::strcpy(d.ifaces[0].addrs[0].IP, "10.0.0.1");
  d.sourcesWord3 = 3;
  d.StationID = 5;
  const Datagram a = build_identity_answer(kRequestSender, d, "10.0.0.1", ipv4("10.0.0.1"));
  const auto t = tlvs(a);
  ASSERT_EQ(t.size(), 4u);  // interface, DHCP, sources, station
  const std::size_t sources = kTqlxHeaderSize + 24 + 8;
  EXPECT_EQ(get16(a, sources), kTlvSources);
  EXPECT_EQ(get16(a, sources + 12), kTlvStation);
  // No prefix: netmask zero.
  EXPECT_EQ(Bytes(t[0].value.begin() + 12, t[0].value.begin() + 16), Bytes(4, 0));
}

TEST(TqlxIdentityAnswer, NoMatchingAddressNoAnswer) {
  DeviceDesc d = identityRecord();
  EXPECT_TRUE(build_identity_answer(kRequestSender, d, "192.168.7.6", ipv4("192.168.7.6")).empty());
  // Interfaces past ifaceCount are not searched, and a hostile count is clamped.
  d.ifaceCount = 1;
  EXPECT_TRUE(build_identity_answer(kRequestSender, d, "192.168.7.5", ipv4("192.168.7.5")).empty());
  d.ifaceCount = 1000;
  EXPECT_FALSE(build_identity_answer(kRequestSender, d, "192.168.7.5", ipv4("192.168.7.5")).empty());
  d.ifaceCount = -3;
  EXPECT_TRUE(build_identity_answer(kRequestSender, d, "10.9.9.9", ipv4("10.9.9.9")).empty());
}

TEST(TqlxIdentityAnswer, OddTextsStayWellFormed) {
  struct Case {
    const char* what;
    const char* ip;
    const char* gateway;
    const char* dns1;
    const char* dns2;
    const char* name;
    Bytes netmask, gatewayBytes;
    std::vector<Bytes> dns;
    Bytes nameValue;
  } cases[] = {
      {"prefix not a number", "10.0.0.1/x", "10.0.0.1.5", "1.2.3", "1.2.3.4.5", "ABCD", Bytes(4, 0), Bytes(4, 0), {},
       Bytes{'A', 'B', 'C', 'D'}},
      {"prefix too big", "10.0.0.1/33", "bad.gate.way.x", "1.2.3.4.5", "", "ABCDEFGHIJKLMNOPQRS", Bytes(4, 0),
       Bytes(4, 0), {Bytes{1, 2, 3, 4}}, Bytes{'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P'}},
      {"full mask", "10.0.0.1/32", "10.0.0.254/24", "300.1.1.1", "9.9.9.9", "", Bytes(4, 0xFF), Bytes{10, 0, 0, 254},
       {Bytes(4, 0), Bytes{9, 9, 9, 9}}, {}},
  };
  for (const Case& c : cases) {
    DeviceDesc d;
    initDeviceDesc(d);
    d.ifaceCount = 1;
    std::strcpy(d.ifaces[0].addrs[0].IP, c.ip);
    std::strcpy(d.ifaces[0].addrs[0].Gateway, c.gateway);
    std::strcpy(d.DNS1, c.dns1);
    std::strcpy(d.DNS2, c.dns2);
    std::strcpy(d.DeviceName, c.name);
    const auto t = tlvs(build_identity_answer(kRequestSender, d, "10.0.0.1", ipv4("10.0.0.1")));
    SCOPED_TRACE(c.what);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(Bytes(t[0].value.begin() + 12, t[0].value.begin() + 16), c.netmask);
    EXPECT_EQ(Bytes(t[0].value.begin() + 16, t[0].value.end()), c.gatewayBytes);
    std::vector<Bytes> dns;
    Bytes name;
    for (const Tlv& tlv : t) {
      if (tlv.type == kTlvDns) dns.push_back(tlv.value);
      if (tlv.type == kTlvShortName) name = tlv.value;
    }
    EXPECT_EQ(dns, c.dns);
    EXPECT_EQ(name, c.nameValue);
  }
}

TEST(TqlxIdentityAnswer, UnterminatedHostFieldsAreNotOverrun) {
  DeviceDesc d;
  std::memset(&d, 'A', sizeof d);  // no text field holds a zero byte
  d.ifaceCount = 1;
  std::memcpy(d.ifaces[0].addrs[0].IP, "10.0.0.1", 9);
  const Datagram a = build_identity_answer(kRequestSender, d, "10.0.0.1", ipv4("10.0.0.1"));
  const auto t = tlvs(a);
  EXPECT_LE(a.size(), kIdentityAnswerCapacity);
  for (const Tlv& tlv : t) {
    if (tlv.type == kTlvVersion) {
      EXPECT_EQ(tlv.value.size(), 100u);
    }
    if (tlv.type == kTlvShortName) {
      EXPECT_EQ(tlv.value.size(), 16u);
    }
  }
}
