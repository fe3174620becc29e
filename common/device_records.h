#pragma once
// The two byte-exact records that cross between the host, the manager and the discovery plugins:
// DeviceDesc (one discovered device) and NetCfgDesc (new network settings for one device). They
// are read and written by offset on the other side, so the layout is fixed to the byte: 1-byte
// packing, little-endian integers, texts as zero-terminated 8-bit text in fixed arrays, IPv4
// addresses held as uint32 in network byte order.
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr int kDeviceIfaceCount = 5;   // entries of DeviceDesc::ifaces
constexpr int kIfaceAddrCount = 10;    // entries of NetIfaceDesc::addrs
constexpr int kDefaultMaxNameLength = 63;
// addrKind of an IPv4 address taken from a device's answer.
constexpr int32_t kAddrKindIpv4 = 4;

#pragma pack(push, 1)

// One address of a device interface.
struct NetAddrDesc {
  char IP[100];       // dotted IPv4, "/" and the prefix length ("192.168.1.5/24")
  char Gateway[100];  // dotted text
  int32_t DHCP;       // -1 not reported, 0 off, 1 on, 2 the device's second DHCP state
  int32_t addrKind;   // kAddrKindIpv4 or 0
};

// One network interface of a device.
struct NetIfaceDesc {
  int32_t ifaceParam;    // -1 unless the host sets it
  char MACaddress[100];  // lower-case hex pairs joined by ":" (six or eight pairs)
  NetAddrDesc addrs[kIfaceAddrCount];
};

// One discovered device. -1 in an integer field means "not reported".
struct DeviceDesc {
  char VendorName[100];
  char ModelName[100];
  int32_t ModelID;
  int32_t SubModelID;
  char SerialNumber[100];
  char Version[100];
  int32_t DeviceClass;  // index into the device-class names
  char DeviceName[1200];
  char DiscoveryProtocol[30];  // routes the record back to the plugin that found it
  int32_t canSetNetwork;       // 0 no, 1 or 2 yes
  int32_t SigPort;             // 0 none
  int32_t StationID;
  int32_t ifaceCount;  // valid entries of ifaces, 0 to 5
  NetIfaceDesc ifaces[kDeviceIfaceCount];
  char DNS1[100];
  char DNS2[100];
  int32_t sourcesWord2;
  int32_t sourcesWord3;
  int32_t videoSources;
  uint8_t HasSetup;
  uint8_t canSendBlink;
  char SetupPage[100];
  uint8_t SetupIsHttps;
  uint8_t ProxyHas2Port;
  uint8_t CanSendFw;
  uint8_t canSetDNS1;
  uint8_t canSetDNS2;
  int32_t MaxNameLength;
  uint8_t canSetMAC;
};

// New network settings for one device; the four change flags say what the receiver sends.
struct NetCfgDesc {
  uint8_t useDhcp;
  uint32_t ipAddress;
  uint32_t netmask;
  uint32_t gateway;
  uint8_t reserved[4];
  char name[100];
  char modelName[100];  // not sent to the device
  uint32_t dns1;
  uint32_t dns2;
  uint8_t addressChanged;  // send useDhcp, ipAddress, netmask, gateway and the new MAC address
  uint8_t nameChanged;
  uint8_t dns1Changed;
  uint8_t dns2Changed;
};

#pragma pack(pop)

static_assert(sizeof(NetAddrDesc) == 208, "NetAddrDesc is 208 bytes");
static_assert(offsetof(NetAddrDesc, IP) == 0, "NetAddrDesc layout");
static_assert(offsetof(NetAddrDesc, Gateway) == 100, "NetAddrDesc layout");
static_assert(offsetof(NetAddrDesc, DHCP) == 200, "NetAddrDesc layout");
static_assert(offsetof(NetAddrDesc, addrKind) == 204, "NetAddrDesc layout");

static_assert(sizeof(NetIfaceDesc) == 2184, "NetIfaceDesc is 2184 bytes");
static_assert(offsetof(NetIfaceDesc, ifaceParam) == 0, "NetIfaceDesc layout");
static_assert(offsetof(NetIfaceDesc, MACaddress) == 4, "NetIfaceDesc layout");
static_assert(offsetof(NetIfaceDesc, addrs) == 104, "NetIfaceDesc layout");

static_assert(sizeof(DeviceDesc) == 12902, "DeviceDesc is 12902 bytes");
static_assert(offsetof(DeviceDesc, VendorName) == 0, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, ModelName) == 100, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, ModelID) == 200, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, SubModelID) == 204, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, SerialNumber) == 208, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, Version) == 308, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, DeviceClass) == 408, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, DeviceName) == 412, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, DiscoveryProtocol) == 1612, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, canSetNetwork) == 1642, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, SigPort) == 1646, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, StationID) == 1650, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, ifaceCount) == 1654, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, ifaces) == 1658, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, DNS1) == 12578, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, DNS2) == 12678, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, sourcesWord2) == 12778, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, sourcesWord3) == 12782, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, videoSources) == 12786, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, HasSetup) == 12790, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, canSendBlink) == 12791, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, SetupPage) == 12792, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, SetupIsHttps) == 12892, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, ProxyHas2Port) == 12893, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, CanSendFw) == 12894, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, canSetDNS1) == 12895, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, canSetDNS2) == 12896, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, MaxNameLength) == 12897, "DeviceDesc layout");
static_assert(offsetof(DeviceDesc, canSetMAC) == 12901, "DeviceDesc layout");
// The fixed absolute offsets readers use for the first interface and its first address.
static_assert(offsetof(DeviceDesc, ifaces) + offsetof(NetIfaceDesc, MACaddress) == 1662, "first MAC");
static_assert(offsetof(DeviceDesc, ifaces) + offsetof(NetIfaceDesc, addrs) + offsetof(NetAddrDesc, IP) == 1762,
              "first IP");
static_assert(offsetof(DeviceDesc, ifaces) + offsetof(NetIfaceDesc, addrs) + offsetof(NetAddrDesc, Gateway) == 1862,
              "first gateway");
static_assert(offsetof(DeviceDesc, ifaces) + offsetof(NetIfaceDesc, addrs) + offsetof(NetAddrDesc, DHCP) == 1962,
              "first DHCP");
static_assert(offsetof(DeviceDesc, ifaces) + offsetof(NetIfaceDesc, addrs) + offsetof(NetAddrDesc, addrKind) ==
                  1966,
              "first address kind");

static_assert(sizeof(NetCfgDesc) == 229, "NetCfgDesc is 229 bytes");
static_assert(offsetof(NetCfgDesc, useDhcp) == 0, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, ipAddress) == 1, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, netmask) == 5, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, gateway) == 9, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, reserved) == 13, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, name) == 17, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, modelName) == 117, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, dns1) == 217, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, dns2) == 221, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, addressChanged) == 225, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, nameChanged) == 226, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, dns1Changed) == 227, "NetCfgDesc layout");
static_assert(offsetof(NetCfgDesc, dns2Changed) == 228, "NetCfgDesc layout");

// Every writer of a DeviceDesc starts from this: all zero, then the "not reported" markers,
// HasSetup 1 and the default name length.
inline void initDeviceDesc(DeviceDesc& desc) {
  std::memset(&desc, 0, sizeof desc);
  desc.ModelID = -1;
  desc.SubModelID = -1;
  desc.StationID = -1;
  desc.sourcesWord2 = -1;
  desc.sourcesWord3 = -1;
  desc.videoSources = -1;
  for (NetIfaceDesc& iface : desc.ifaces) {
    iface.ifaceParam = -1;
    for (NetAddrDesc& addr : iface.addrs) addr.DHCP = -1;
  }
  desc.HasSetup = 1;
  desc.MaxNameLength = kDefaultMaxNameLength;
}

// A NetCfgDesc is zero-filled before it is filled.
inline void initNetCfgDesc(NetCfgDesc& cfg) { std::memset(&cfg, 0, sizeof cfg); }
