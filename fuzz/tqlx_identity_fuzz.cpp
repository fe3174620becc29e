// The identity answer that the discovery plugin sends in the host's name, built from whatever
// DeviceDesc the host hands over (texts that fill their fields, odd address and prefix texts, any
// interface count): it is sent exactly when an address of the record is the local one, it fits
// its 500 bytes, its TLV count and lengths walk to its last byte, and it reads back as an answer
// for the local address.
//
// Input: the local address, the interface count, where the local address stands, integer
// fields, then the texts (IP suffix, IP, gateway, MAC, name, DNS1, DNS2, version).
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "fuzz/support/device_desc_texts.h"
#include "tqlx_datagram.h"

namespace {

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16); }

// Fills a field with the text; a text as long as the field leaves it unterminated.
template <size_t N>
void fill(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const uint32_t localAddress = in.u32();
  const std::string localText = scanprobe::dotted(localAddress);
  DeviceDesc desc;
  initDeviceDesc(desc);
  desc.ifaceCount = static_cast<int32_t>(in.u32());
  const uint8_t where = in.u8();
  const bool plantLocal = (where & 0x80) != 0;
  NetIfaceDesc& iface = desc.ifaces[(where >> 4) % kDeviceIfaceCount];
  NetAddrDesc& addr = iface.addrs[where % kIfaceAddrCount];
  desc.ModelID = static_cast<int32_t>(in.u32());
  desc.SubModelID = static_cast<int32_t>(in.u32());
  desc.StationID = static_cast<int32_t>(in.u32());
  desc.videoSources = static_cast<int32_t>(in.u32());
  desc.sourcesWord2 = static_cast<int32_t>(in.u32());
  desc.sourcesWord3 = static_cast<int32_t>(in.u32());
  addr.DHCP = static_cast<int32_t>(in.u32());
  const std::string suffix = in.text();
  const std::string ip = in.text();
  fill(addr.IP, plantLocal ? localText + suffix : ip);
  fill(addr.Gateway, in.text());
  fill(iface.MACaddress, in.text());
  fill(desc.DeviceName, in.longText());
  fill(desc.DNS1, in.text());
  fill(desc.DNS2, in.text());
  fill(desc.Version, in.text());
  uint8_t sender[8];
  for (uint8_t& b : sender) b = in.u8();

  bool matches = false;
  const int32_t ifaceCount = desc.ifaceCount;  // a copy: the packed field may be misaligned
  const int ifaces = std::max(0, std::min<int>(ifaceCount, kDeviceIfaceCount));
  for (int i = 0; i < ifaces; ++i) {
    for (const NetAddrDesc& a : desc.ifaces[i].addrs) {
      const std::string text(a.IP, strnlen(a.IP, sizeof a.IP));
      matches = matches || text.substr(0, text.find('/')) == localText;
    }
  }

  const scanprobe::Datagram answer = scanprobe::build_identity_answer(sender, desc, localText, localAddress);
  FUZZ_CHECK(answer.empty() == !matches, "answer of %zu bytes, local address %sin the record", answer.size(),
             matches ? "" : "not ");
  if (answer.empty()) return 0;
  FUZZ_CHECK(answer.size() <= scanprobe::kIdentityAnswerCapacity, "an identity answer of %zu bytes", answer.size());
  FUZZ_CHECK(get32(answer.data()) == scanprobe::kTqlxMagic && get32(answer.data() + 4) == 1 &&
                 std::memcmp(answer.data() + 16, sender, 8) == 0,
             "header of the identity answer");
  const uint32_t count = get32(answer.data() + 24);
  size_t at = scanprobe::kTqlxHeaderSize;
  for (uint32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(answer.size() - at >= 4, "TLV %u of %u has no room for its header", i, count);
    const uint16_t type = get16(answer.data() + at);
    const size_t length = get16(answer.data() + at + 2);
    FUZZ_CHECK(answer.size() - at - 4 >= length, "TLV %u of %u reaches past the answer", i, count);
    if (i == 0) {
      FUZZ_CHECK(type == scanprobe::kTlvInterface && length == 20, "the interface TLV comes first");
      FUZZ_CHECK(std::memcmp(answer.data() + at + 12, &localAddress, 4) == 0, "the interface carries another address");
    }
    if (i == 1) FUZZ_CHECK(type == scanprobe::kTlvDhcp && length == 4, "the DHCP TLV comes second");
    at += 4 + length;
  }
  FUZZ_CHECK(at == answer.size(), "%zu bytes after the last of %u TLVs", answer.size() - at, count);

  DeviceDesc back;
  FUZZ_CHECK(scanprobe::build_device_desc(answer.data(), answer.size(), {}, back), "does not read as an answer");
  fuzz_support::forEachText(back, [&](const char* name, const char* text, size_t n) {
    FUZZ_CHECK(std::memchr(text, 0, n) != nullptr, "%s not terminated when read back", name);
  });
  const std::string backIp = back.ifaces[0].addrs[0].IP;
  FUZZ_CHECK(backIp.substr(0, backIp.find('/')) == localText, "read back on %s, sent for %s", backIp.c_str(),
             localText.c_str());
  return 0;
}
