// The byte layout of the device records as the other side reads it: by absolute offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/device_records.h"

namespace {

void putInt32(std::vector<uint8_t>& bytes, size_t offset, int32_t value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Packed fields may sit at odd offsets: compare copies, never references to them.
template <class T>
T value(T field) {
  return field;
}

int32_t int32At(const uint8_t* bytes, size_t offset) {
  int32_t value;
  std::memcpy(&value, bytes + offset, sizeof value);
  return value;
}

TEST(DeviceRecords, InitialisedDeviceDescMatchesTheByteImage) {
  // Built from offsets alone, independent of the declarations.
  std::vector<uint8_t> expected(12902, 0);
  for (size_t offset : {200, 204, 1650, 12778, 12782, 12786}) putInt32(expected, offset, -1);
  for (size_t k = 0; k < 5; ++k) {
    putInt32(expected, 1658 + 2184 * k, -1);  // ifaceParam
    for (size_t j = 0; j < 10; ++j) putInt32(expected, 1762 + 2184 * k + 208 * j + 200, -1);  // DHCP
  }
  expected[12790] = 1;  // HasSetup
  putInt32(expected, 12897, 63);

  DeviceDesc desc;
  std::memset(&desc, 0x5a, sizeof desc);  // whatever was there before
  initDeviceDesc(desc);
  ASSERT_EQ(sizeof desc, expected.size());
  const auto* bytes = reinterpret_cast<const uint8_t*>(&desc);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(bytes[i], expected[i]) << "byte " << i;

  EXPECT_EQ(value(desc.ModelID), -1);
  EXPECT_EQ(value(desc.StationID), -1);
  EXPECT_EQ(value(desc.HasSetup), 1);
  EXPECT_EQ(value(desc.MaxNameLength), 63);
  EXPECT_EQ(value(desc.ifaces[4].addrs[9].DHCP), -1);
}

TEST(DeviceRecords, LastFieldsEndTheRecordAndRecordsFollowEachOther) {
  DeviceDesc records[2];
  std::memset(records, 0, sizeof records);
  records[0].MaxNameLength = 0x11223344;
  records[0].canSetMAC = 0x55;
  const auto* bytes = reinterpret_cast<const uint8_t*>(records);
  for (size_t i = 0; i < 12897; ++i) ASSERT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(int32At(bytes, 12897), 0x11223344);
  EXPECT_EQ(bytes[12901], 0x55);

  std::memcpy(records[1].VendorName, "Brisvale", 9);
  EXPECT_EQ(std::memcmp(bytes + 12902, "Brisvale", 9), 0);
  EXPECT_EQ(bytes[12902 - 1], 0x55);
}

TEST(DeviceRecords, FirstInterfaceFieldsSitAtTheirFixedOffsets) {
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.ifaces[0].MACaddress, "00:11:22:33:44:55", 18);
  std::memcpy(desc.ifaces[0].addrs[0].IP, "10.1.2.3/24", 12);
  std::memcpy(desc.ifaces[0].addrs[0].Gateway, "10.1.2.1", 9);
  desc.ifaces[0].addrs[0].DHCP = 1;
  desc.ifaces[0].addrs[0].addrKind = kAddrKindIpv4;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&desc);
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 1662), "00:11:22:33:44:55");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 1762), "10.1.2.3/24");
  EXPECT_STREQ(reinterpret_cast<const char*>(bytes + 1862), "10.1.2.1");
  EXPECT_EQ(int32At(bytes, 1962), 1);
  EXPECT_EQ(int32At(bytes, 1966), 4);
}

NetCfgDesc echoByValue(NetCfgDesc settings) { return settings; }

TEST(DeviceRecords, NetCfgDescCopiedByValueKeepsItsBytes) {
  NetCfgDesc cfg;
  std::memset(&cfg, 0x77, sizeof cfg);
  initNetCfgDesc(cfg);
  cfg.useDhcp = 1;
  cfg.ipAddress = 0x0a0b0c0d;
  cfg.dns1 = 0xa1b2c3d4;
  cfg.dns2 = 0x01020304;
  cfg.addressChanged = 1;
  cfg.nameChanged = 2;
  cfg.dns1Changed = 3;
  cfg.dns2Changed = 4;
  const NetCfgDesc copy = echoByValue(cfg);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&copy);
  ASSERT_EQ(sizeof copy, 229u);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(int32At(bytes, 1), 0x0a0b0c0d);
  EXPECT_EQ(bytes[13] | bytes[14] | bytes[15] | bytes[16], 0);  // reserved
  EXPECT_EQ(static_cast<uint32_t>(int32At(bytes, 217)), 0xa1b2c3d4u);
  EXPECT_EQ(int32At(bytes, 221), 0x01020304);
  EXPECT_EQ(bytes[225], 1);
  EXPECT_EQ(bytes[226], 2);
  EXPECT_EQ(bytes[227], 3);
  EXPECT_EQ(bytes[228], 4);
}

}  // namespace
