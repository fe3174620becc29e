#include "tqlx_datagram.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/device_classes.h"

namespace scanprobe {
namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

void put16(Datagram& d, uint16_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Datagram& d, uint32_t v) {
  for (int i = 0; i < 4; ++i) d.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// An address in network order goes out as it is held: first octet first.
void putAddress(Datagram& d, uint32_t networkOrder) {
  uint8_t b[4];
  std::memcpy(b, &networkOrder, 4);
  d.insert(d.end(), b, b + 4);
}
void putBytes(Datagram& d, const uint8_t* p, std::size_t n) { d.insert(d.end(), p, p + n); }
void putTlvHeader(Datagram& d, uint16_t type, uint16_t length) {
  put16(d, type);
  put16(d, length);
}

// Header with TLV count 0; the count is patched by finish().
Datagram header(uint32_t type, const uint8_t* target) {
  Datagram d;
  d.reserve(64);
  put32(d, kTqlxMagic);
  put32(d, type);
  d.insert(d.end(), 8, 0);
  if (target != nullptr) {
    putBytes(d, target, 8);
  } else {
    d.insert(d.end(), 8, 0);
  }
  put32(d, 0);
  return d;
}
void setTlvCount(Datagram& d, uint32_t count) {
  for (int i = 0; i < 4; ++i) d[24 + i] = static_cast<uint8_t>(count >> (8 * i));
}

constexpr std::size_t roundUp4(std::size_t n) { return (n + 3) & ~static_cast<std::size_t>(3); }

// Up to the first zero byte, at most size bytes.
std::size_t boundedLength(const char* p, std::size_t size) {
  const void* zero = std::memchr(p, 0, size);
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - p) : size;
}

// Copies text into a fixed record field, always leaving room for the terminating zero.
void storeText(char* field, std::size_t fieldSize, const std::string& text) {
  const std::size_t n = std::min(text.size(), fieldSize - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, fieldSize - n);
}

template <std::size_t N>
void storeText(char (&field)[N], const std::string& text) {
  storeText(field, N, text);
}

// The leading text of a record field; a field without a zero byte ends at its size.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
  return std::string_view(field, boundedLength(field, N));
}

int popcount32(uint32_t v) {
  int n = 0;
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

// A strict dotted IPv4 address in network order, or 0.
uint32_t addressOrZero(std::string_view text) {
  char buffer[INET_ADDRSTRLEN];
  if (text.size() >= sizeof buffer) return 0;
  std::memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  in_addr a{};
  return inet_pton(AF_INET, buffer, &a) == 1 ? a.s_addr : 0;
}

std::size_t dotParts(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) + 1; }

// The first four dot-separated parts of the text.
std::string_view firstFourParts(std::string_view text) {
  std::size_t dots = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.' && ++dots == 4) return text.substr(0, i);
  }
  return text;
}

std::string_view upToSlash(std::string_view text) { return text.substr(0, text.find('/')); }

// The prefix after "/" as a netmask held in the order the wire carries it: 2^p - 1 as a
// little-endian value. No prefix, or one that is not a decimal 0 to 32, gives 0.
uint32_t netmaskFromPrefix(std::string_view ip) {
  const std::size_t slash = ip.find('/');
  if (slash == std::string_view::npos) return 0;
  const std::string_view digits = ip.substr(slash + 1);
  if (digits.empty() || digits.size() > 2) return 0;
  unsigned p = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    p = p * 10 + static_cast<unsigned>(c - '0');
  }
  if (p > 32) return 0;
  return p == 32 ? 0xFFFFFFFFu : (1u << p) - 1u;
}

void macFromColonText(std::string_view text, uint8_t* out) {
  std::size_t part = 0;
  std::size_t start = 0;
  while (part < 8) {
    std::size_t end = text.find(':', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string piece(text.substr(start, end - start));
    out[part++] = static_cast<uint8_t>(std::strtoul(piece.c_str(), nullptr, 16) & 0xFFu);
    if (end == text.size()) break;
    start = end + 1;
  }
}

void appendDns(Datagram& d, uint32_t& count, uint32_t address) {
  putTlvHeader(d, kTlvDns, 4);
  putAddress(d, address);
  ++count;
}

}  // namespace

std::string clean_text(const char* data, std::size_t size) {
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 32 && c <= 127) out += static_cast<char>(c);
  }
  return out;
}

// Written by hand rather than with snprintf: a crowd's answers carry four addresses each, and
// formatting them was most of the time an answer took to read.
std::string dotted(uint32_t networkOrderAddress) {
  uint8_t b[4];
  std::memcpy(b, &networkOrderAddress, 4);
  char text[16];
  char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i != 0) *p++ = '.';
    const unsigned v = b[i];
    if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
    if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
    *p++ = static_cast<char>('0' + v % 10);
  }
  return std::string(text, static_cast<std::size_t>(p - text));
}

DatagramKind classify_datagram(const uint8_t* data, std::size_t size) {
  if (data == nullptr || size < kTqlxHeaderSize || get32(data) != kTqlxMagic) return DatagramKind::kIgnored;
  const uint32_t type = get32(data + 4);
  if (type == kTqlxRequest) return DatagramKind::kRequest;
  if (type == kTqlxAnswer && get32(data + 24) != 0) return DatagramKind::kAnswer;
  return DatagramKind::kIgnored;
}

MacBytes mac_from_text(const char* text) {
  MacBytes mac{};
  if (text == nullptr) return mac;
  unsigned v[8] = {};
  const bool six = std::strlen(text) == 17;
  const int read = six ? std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5])
                       : std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4],
                                     &v[5], &v[6], &v[7]);
  for (int i = 0; i < read; ++i) mac[static_cast<std::size_t>(i)] = static_cast<uint8_t>(v[i]);
  return mac;
}

Datagram discovery_request() { return header(kTqlxRequest, nullptr); }

Datagram blink_request(const MacBytes& target) {
  Datagram d = header(kTqlxRequest, target.data());
  putTlvHeader(d, kTlvBlink, 0);
  setTlvCount(d, 1);
  return d;
}

Datagram net_config_request(const char* userName, const char* password, const MacBytes& mac, const MacBytes& newMac,
                            const NetCfgDesc& settings) {
  Datagram d = header(kTqlxSetNetConfig, mac.data());
  uint32_t count = 1;
  putTlvHeader(d, kTlvCredentials, 20);
  uint8_t credentials[20] = {};
  // Eight bytes each, zero-padded, not terminated when eight long.
  if (userName != nullptr) std::memcpy(credentials, userName, boundedLength(userName, 8));
  if (password != nullptr) std::memcpy(credentials + 9, password, boundedLength(password, 8));
  putBytes(d, credentials, sizeof credentials);

  if (settings.addressChanged) {
    putTlvHeader(d, kTlvInterface, 20);
    putBytes(d, newMac.data(), newMac.size());
    if (settings.useDhcp) {
      d.insert(d.end(), 12, 0);
    } else {
      putAddress(d, settings.ipAddress);
      putAddress(d, settings.netmask);
      putAddress(d, settings.gateway);
    }
    ++count;
    if (settings.useDhcp) {
      putTlvHeader(d, kTlvDhcp, 4);
      const uint8_t dhcp[4] = {1, 0, 0, 0};
      putBytes(d, dhcp, 4);
      ++count;
    }
  }

  if (settings.nameChanged) {
    const std::string name = clean_text(settings.name, boundedLength(settings.name, sizeof settings.name));
    const std::size_t n = name.size();
    auto appendName = [&](std::size_t valueLength, std::size_t chars) {
      putTlvHeader(d, kTlvShortName, static_cast<uint16_t>(valueLength));
      const std::size_t at = d.size();
      d.insert(d.end(), valueLength, 0);
      std::memcpy(d.data() + at, name.data(), std::min(chars, n));
      ++count;
    };
    if (n + 1 > 16) {
      appendName(16, 15);
      appendName(std::min<std::size_t>(roundUp4(n + 1), 64), 63);
    } else {
      appendName(roundUp4(n + 1), n);
    }
  }

  if (settings.dns1Changed || settings.dns2Changed) {
    if (settings.dns1 != 0 || settings.dns2 == 0) appendDns(d, count, settings.dns1);
    if (settings.dns2 != 0 || settings.dns1 == 0) appendDns(d, count, settings.dns2);
  }

  setTlvCount(d, count);
  return d;
}

bool build_device_desc(const uint8_t* data, std::size_t size, const ModelTable& models, DeviceDesc& desc) {
  initDeviceDesc(desc);
  if (classify_datagram(data, size) != DatagramKind::kAnswer) return false;
  desc.canSetNetwork = 1;
  desc.CanSendFw = 1;
  desc.canSendBlink = 0;

  NetIfaceDesc& iface = desc.ifaces[0];
  NetAddrDesc& addr = iface.addrs[0];
  bool longName = false;
  int deviceClass = 0;

  const uint32_t count = get32(data + 24);
  std::size_t at = kTqlxHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < 4) break;
    const uint16_t type = get16(data + at);
    const std::size_t length = get16(data + at + 2);
    if (size - at - 4 < length) break;
    const uint8_t* v = data + at + 4;
    const char* text = reinterpret_cast<const char*>(v);
    at += 4 + length;

    switch (type) {
      case kTlvVersion: {
        const std::size_t n = std::min<std::size_t>(length, 100);
        storeText(desc.Version, clean_text(text, boundedLength(text, n)));
        break;
      }
      case kTlvShortName:
        if (!longName) {
          const std::size_t n = std::min<std::size_t>(length, 15);
          storeText(desc.DeviceName, clean_text(text, boundedLength(text, n)));
        }
        break;
      case kTlvInterface: {
        if (length < 20) break;
        // Lower-case pairs joined by ":": six of them unless the last two bytes are set.
        static constexpr char kHex[] = "0123456789abcdef";
        const std::size_t pairs = v[6] == 0 && v[7] == 0 ? 6 : 8;
        char mac[24];
        for (std::size_t i = 0; i < pairs; ++i) {
          mac[3 * i] = kHex[v[i] >> 4];
          mac[3 * i + 1] = kHex[v[i] & 0xF];
          mac[3 * i + 2] = ':';
        }
        storeText(iface.MACaddress, std::string(mac, 3 * pairs - 1));
        uint32_t address, netmask, gateway;
        std::memcpy(&address, v + 8, 4);
        std::memcpy(&netmask, v + 12, 4);
        std::memcpy(&gateway, v + 16, 4);
        storeText(addr.IP, dotted(address) + "/" + std::to_string(popcount32(netmask)));
        storeText(addr.Gateway, dotted(gateway));
        desc.ifaceCount = 1;
        addr.addrKind = kAddrKindIpv4;
        break;
      }
      case kTlvModel: {
        if (length < 4) break;
        const uint16_t model = get16(v);
        const uint16_t subModel = get16(v + 2);
        if (const auto hit = find_model(models, model, subModel)) {
          desc.ModelID = model;
          desc.SubModelID = subModel;
          storeText(desc.ModelName, hit->record->sub_model);
          storeText(desc.SetupPage, hit->record->setup_page);
          deviceClass = hit->deviceClass;
          desc.DeviceClass = deviceClass;
          desc.SetupIsHttps = hit->record->setup_is_https;
          desc.ProxyHas2Port = hit->record->proxy_has_2_port;
          desc.canSendBlink = hit->record->set_blink;
        }
        break;
      }
      case kTlvDns: {
        if (length < 4) break;
        uint32_t dns;
        std::memcpy(&dns, v, 4);
        if (desc.DNS1[0] == '\0') {
          storeText(desc.DNS1, dotted(dns));
        } else if (desc.DNS2[0] == '\0') {
          storeText(desc.DNS2, dotted(dns));
        }
        break;
      }
      case kTlvSources:
        if (length < 8) break;
        desc.videoSources = get16(v);
        desc.sourcesWord2 = get16(v + 4);
        desc.sourcesWord3 = get16(v + 6);
        break;
      case kTlvStation:
        if (length < 4) break;
        desc.StationID = static_cast<int32_t>(get32(v));
        break;
      case kTlvSerialNumber:
        if (length <= 64) storeText(desc.SerialNumber, clean_text(text, boundedLength(text, length)));
        break;
      case kTlvLongName:
        if (length <= 64) {
          longName = true;
          desc.canSetDNS1 = 1;
          desc.canSetDNS2 = 1;
          storeText(desc.DeviceName, clean_text(text, boundedLength(text, length)));
        }
        break;
      case kTlvDhcp:
        if (length < 2) break;
        addr.DHCP = (v[1] & 2) != 0 ? 1 : (v[1] & 4) != 0 ? 2 : 0;
        desc.canSetNetwork = 2;
        break;
      default:
        break;
    }
  }

  if (!longName) desc.MaxNameLength = 15;
  storeText(desc.VendorName, "Brisvale");
  storeText(desc.DiscoveryProtocol, "TQLX");

  switch (deviceClass) {
    case kDeviceClassNvrVms:
      desc.canSendBlink = 0;
      desc.CanSendFw = 0;
      if (desc.ModelID == 6) {
        if (desc.SubModelID >= 6 && desc.SubModelID <= 9) desc.CanSendFw = 1;
      } else {
        desc.canSetNetwork = 0;
        if (desc.ModelID == 256 || desc.ModelID == 257) desc.HasSetup = 0;
      }
      break;
    case kDeviceClassIoBoard:
      desc.canSetNetwork = 1;
      addr.DHCP = -1;
      desc.CanSendFw = 0;
      break;
    case kDeviceClassMonitor:
      desc.canSetNetwork = 0;
      desc.CanSendFw = 0;
      desc.HasSetup = 0;
      break;
    default:
      break;
  }
  if (desc.ModelID == 0 || desc.ModelID == 6) desc.canSetMAC = 1;
  return true;
}

Datagram build_identity_answer(const uint8_t* requestSender, const DeviceDesc& identity,
                               const std::string& localAddressText, uint32_t localAddress) {
  const int32_t ifaceCount = identity.ifaceCount;  // a copy: the packed field may be misaligned
  const int ifaces = std::clamp<int>(ifaceCount, 0, kDeviceIfaceCount);
  const NetIfaceDesc* matchIface = nullptr;
  const NetAddrDesc* match = nullptr;
  for (int i = 0; i < ifaces && match == nullptr; ++i) {
    for (const NetAddrDesc& a : identity.ifaces[i].addrs) {
      if (upToSlash(fieldText(a.IP)) == localAddressText) {
        matchIface = &identity.ifaces[i];
        match = &a;
        break;
      }
    }
  }
  if (match == nullptr) return {};

  Datagram d = header(kTqlxAnswer, requestSender);
  d.reserve(kIdentityAnswerCapacity);
  uint32_t count = 0;

  putTlvHeader(d, kTlvInterface, 20);
  uint8_t mac[8] = {};
  macFromColonText(fieldText(matchIface->MACaddress), mac);
  putBytes(d, mac, 8);
  putAddress(d, localAddress);
  put32(d, netmaskFromPrefix(fieldText(match->IP)));
  const std::string_view gateway = upToSlash(fieldText(match->Gateway));
  putAddress(d, dotParts(gateway) >= 4 ? addressOrZero(gateway) : 0);
  ++count;

  putTlvHeader(d, kTlvDhcp, 4);
  const uint8_t dhcp[4] = {static_cast<uint8_t>(match->DHCP == 1 ? 1 : 0),
                           static_cast<uint8_t>(match->DHCP == 1 ? 2 : match->DHCP == 2 ? 4 : 0), 0, 0};
  putBytes(d, dhcp, 4);
  ++count;

  if (identity.ModelID != -1 && identity.SubModelID != -1) {
    putTlvHeader(d, kTlvModel, 4);
    put16(d, static_cast<uint16_t>(identity.ModelID));
    put16(d, static_cast<uint16_t>(identity.SubModelID));
    ++count;
  }

  const std::string_view name = fieldText(identity.DeviceName);
  if (!name.empty()) {
    const std::size_t length = std::min<std::size_t>(roundUp4(name.size()), 16);
    putTlvHeader(d, kTlvShortName, static_cast<uint16_t>(length));
    const std::size_t at = d.size();
    d.insert(d.end(), length, 0);
    std::memcpy(d.data() + at, name.data(), std::min(length, name.size()));
    ++count;
  }

  // A first DNS server with fewer than four parts is left out, as the second one is.
  const std::string_view dns1 = fieldText(identity.DNS1);
  if (!dns1.empty() && dotParts(dns1) >= 4) appendDns(d, count, addressOrZero(firstFourParts(dns1)));
  const std::string_view dns2 = fieldText(identity.DNS2);
  if (!dns2.empty() && dotParts(dns2) == 4) appendDns(d, count, addressOrZero(dns2));

  const std::string_view version = fieldText(identity.Version);
  if (!version.empty()) {
    const std::size_t length = roundUp4(version.size());
    putTlvHeader(d, kTlvVersion, static_cast<uint16_t>(length));
    const std::size_t at = d.size();
    d.insert(d.end(), length, 0);
    std::memcpy(d.data() + at, version.data(), version.size());
    ++count;
  }

  if (identity.videoSources != -1 || identity.sourcesWord2 != -1 || identity.sourcesWord3 != -1) {
    putTlvHeader(d, kTlvSources, 8);
    put16(d, static_cast<uint16_t>(identity.videoSources));
    put16(d, 0);
    put16(d, static_cast<uint16_t>(identity.sourcesWord2));
    put16(d, static_cast<uint16_t>(identity.sourcesWord3));
    ++count;
  }

  if (identity.StationID != -1) {
    putTlvHeader(d, kTlvStation, 4);
    put32(d, static_cast<uint32_t>(identity.StationID));
    ++count;
  }

  setTlvCount(d, count);
  return d;
}

}  // namespace scanprobe
