// What the discovery plugin sends from the caller's texts and settings: MAC texts read into
// bytes, the blink request and the set-network-configuration request. The requests keep their
// sizes, their TLV count and lengths walk to the last byte, and each TLV is there exactly when
// its flag says so; MAC bytes written as text read back as the same bytes.
//
// Input: the MAC byte form (six or eight bytes), the flags, the user name, the password, the MAC
// texts, then the raw 229 bytes of the settings record.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "tqlx_datagram.h"

namespace {

// Puts the bytes together low byte first, whatever the alignment or the host's byte order: 2C 01
// gives 300.
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The upper half is widened before the shift; as a promoted int it could be shifted into the sign
// bit.
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }

// Gives the name the request is expected to carry: it stops at the first zero or at the field's
// end and drops bytes outside 32 to 127 without a substitute, so a tab between two letters simply
// vanishes.
std::string cleaned(const char* text, size_t size) {
  std::string out;
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c <= 127) out += text[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  uint8_t bytes[8];
  // All eight bytes are taken even for the six-byte form, so the flags and texts stand at the same
  // input position in both.
  for (uint8_t& b : bytes) b = in.u8();
  // Bit 1 picks the six-byte form, bit 2 its upper-case digits, and bit 4 passes a null user name
  // to the set-configuration request.
  const uint8_t flags = in.u8();
  const bool six = (flags & 1) != 0;
  char text[32];
  if (six) {
    std::snprintf(text, sizeof text, (flags & 2) ? "%02X:%02X:%02X:%02X:%02X:%02X" : "%02x:%02x:%02x:%02x:%02x:%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
    // The comparison below covers eight bytes, so a six-byte text must yield zeros in the last
    // two.
    bytes[6] = bytes[7] = 0;
  } else {
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
  }
  FUZZ_CHECK(std::memcmp(scanprobe::mac_from_text(text).data(), bytes, 8) == 0, "%s does not read back", text);

  const std::string user = in.text(), password = in.text();
  const std::string macText = in.text(), newMacText = in.text();
  const scanprobe::MacBytes mac = scanprobe::mac_from_text(macText.c_str());
  const scanprobe::MacBytes newMac = scanprobe::mac_from_text(newMacText.c_str());
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  // The record was initialised first and only raw.size() bytes are copied over it, so fields that
  // a short input does not reach keep their initial values.
  const std::string raw = in.bytes(sizeof cfg);
  std::memcpy(&cfg, raw.data(), raw.size());

  const scanprobe::Datagram blink = scanprobe::blink_request(mac);
  FUZZ_CHECK(blink.size() == 32 && std::memcmp(blink.data() + 16, mac.data(), 8) == 0 && get32(blink.data() + 24) == 1,
             "blink request");

  const scanprobe::Datagram d =
      scanprobe::net_config_request((flags & 4) ? nullptr : user.c_str(), password.c_str(), mac, newMac, cfg);
  FUZZ_CHECK(d.size() <= 300, "a set-configuration request of %zu bytes", d.size());
  FUZZ_CHECK(get32(d.data()) == scanprobe::kTqlxMagic && get32(d.data() + 4) == 2 &&
                 std::memcmp(d.data() + 16, mac.data(), 8) == 0,
             "header of the set-configuration request");
  const uint8_t* cred = d.data() + 32;
  // A null user name must leave all eight bytes zero. A longer name is compared by its first eight
  // characters, and byte 8 must still be zero.
  const size_t userBytes = (flags & 4) ? 0 : std::min<size_t>(strnlen(user.c_str(), 8), 8);
  FUZZ_CHECK(get16(d.data() + 28) == scanprobe::kTlvCredentials && get16(d.data() + 30) == 20, "credentials TLV");
  FUZZ_CHECK(std::memcmp(cred, user.c_str(), userBytes) == 0 && cred[8] == 0 && cred[17] == 0 && cred[18] == 0 &&
                 cred[19] == 0,
             "credentials layout");
  for (size_t i = userBytes; i < 8; ++i) FUZZ_CHECK(cred[i] == 0, "user name not zero-padded");

  size_t interfaces = 0, dhcp = 0, names = 0, dns = 0;
  const uint32_t count = get32(d.data() + 24);
  const std::string name = cleaned(cfg.name, sizeof cfg.name);
  size_t at = scanprobe::kTqlxHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    // Checked before the length, because the unsigned size() - at - 4 would wrap around if fewer
    // than four bytes were left.
    FUZZ_CHECK(d.size() - at >= 4, "TLV %u has no room for its header", i);
    const uint16_t type = get16(d.data() + at);
    const size_t length = get16(d.data() + at + 2);
    FUZZ_CHECK(d.size() - at - 4 >= length, "TLV %u reaches past the request", i);
    const char* value = reinterpret_cast<const char*>(d.data() + at + 4);
    switch (type) {
      case scanprobe::kTlvInterface:
        ++interfaces;
        FUZZ_CHECK(length == 20 && std::memcmp(value, newMac.data(), 8) == 0, "interface TLV");
        break;
      case scanprobe::kTlvDhcp: ++dhcp; break;
      case scanprobe::kTlvShortName:
        // Both name TLVs have this type and are told apart by their order. For a cleaned name of
        // 20 characters, a first TLV of 16 bytes must hold the first 15, and a second of 24 bytes
        // all 20.
        FUZZ_CHECK(length % 4 == 0 && length <= (names == 0 ? 16u : 64u), "name TLV of %zu bytes", length);
        FUZZ_CHECK(std::string(value, strnlen(value, length)) == name.substr(0, std::min<size_t>(length, names == 0 ? 15 : 63)),
                   "name TLV %zu does not hold the cleaned name", names);
        ++names;
        break;
      case scanprobe::kTlvDns: ++dns; break;
      default: break;
    }
    at += 4 + length;
  }
  // Equality shows that the count in the header and the lengths together cover the request with
  // nothing left over.
  FUZZ_CHECK(at == d.size(), "%zu bytes after the last TLV", d.size() - at);
  FUZZ_CHECK(interfaces == (cfg.addressChanged ? 1u : 0u) && dhcp == (cfg.addressChanged && cfg.useDhcp ? 1u : 0u),
             "%zu interface and %zu DHCP TLVs", interfaces, dhcp);
  // The terminator counts: 15 characters need 16 bytes and one TLV, 16 characters need 17 and
  // bring the second.
  FUZZ_CHECK(names == (cfg.nameChanged ? (name.size() + 1 > 16 ? 2u : 1u) : 0u), "%zu name TLVs", names);
  const uint32_t dns1 = cfg.dns1, dns2 = cfg.dns2;
  // Either flag brings in both servers, and a zero address is left out only when the other is set.
  // Two zeros or two addresses give 2 TLVs, one address and one zero give 1.
  const size_t dnsWanted =
      (cfg.dns1Changed || cfg.dns2Changed) ? (dns1 != 0 || dns2 == 0 ? 1u : 0u) + (dns2 != 0 || dns1 == 0 ? 1u : 0u) : 0u;
  FUZZ_CHECK(dns == dnsWanted, "%zu DNS TLVs, expected %zu", dns, dnsWanted);
  return 0;
}
