// TQLX answers from devices on the network, read into a DeviceDesc: every text ends within its
// field and holds only the bytes 32 to 127, the name rules hold, and the identity answer built
// from the record, read back, gives the same record in every field the identity answer carries.
//
// Input: the received datagram.
#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "fuzz/support/check.h"
#include "fuzz/support/device_desc_texts.h"
#include "model_table.h"
#include "tqlx_datagram.h"

namespace {

using scanprobe::ModelTable;

const ModelTable& models() {
  // Built on the first call and kept, so the file is not parsed again for each input.
  static const ModelTable table = [] {
    std::string text;
    if (FILE* f = std::fopen(DEVHOST_FUZZ_MODELS_CSV, "rb")) {
      char chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
      std::fclose(f);
    }
    ModelTable parsed = scanprobe::parse_model_table(text);
    // A file that cannot be opened leaves the text empty, and a table without entries stops the
    // run here instead of letting the inputs go through with no models.
    FUZZ_CHECK(!parsed.empty(), "no model table at %s", DEVHOST_FUZZ_MODELS_CSV);
    return parsed;
  }();
  return table;
}

void checkTexts(const DeviceDesc& desc, const char* what) {
  fuzz_support::forEachText(desc, [&](const char* name, const char* text, size_t size) {
    // The loop below stops only at a zero byte, so one must first be found within the field's
    // size.
    const void* zero = std::memchr(text, 0, size);
    FUZZ_CHECK(zero != nullptr, "%s: %s is not terminated within its %zu bytes", what, name, size);
    for (const char* p = text; *p != 0; ++p) {
      // Read as unsigned, so that the byte 200 is compared and printed as 200 and not as -56 where
      // char is signed.
      const auto c = static_cast<unsigned char>(*p);
      FUZZ_CHECK(c >= 32 && c <= 127, "%s: %s holds byte %u", what, name, c);
    }
  });
}

// The record's fields that an identity answer carries, as they must read back.
void checkReadBack(const DeviceDesc& sent, const DeviceDesc& back) {
  // Only the first address of the first interface is compared; it is also the one the answer was
  // built for.
  const NetAddrDesc& a = sent.ifaces[0].addrs[0];
  const NetAddrDesc& b = back.ifaces[0].addrs[0];
  FUZZ_CHECK(std::strcmp(sent.ifaces[0].MACaddress, back.ifaces[0].MACaddress) == 0, "MAC %s read back as %s",
             sent.ifaces[0].MACaddress, back.ifaces[0].MACaddress);
  FUZZ_CHECK(std::strcmp(a.IP, b.IP) == 0, "IP %s read back as %s", a.IP, b.IP);
  FUZZ_CHECK(std::strcmp(a.Gateway, b.Gateway) == 0, "gateway %s read back as %s", a.Gateway, b.Gateway);
  // The identity answer always carries a DHCP state; an I/O board's reader drops it again.
  const int dhcp = sent.DeviceClass == 5 ? -1 : a.DHCP == 1 ? 1 : a.DHCP == 2 ? 2 : 0;
  // Outside class 5, a DHCP of 1 or 2 must come back unchanged and any other value, such as -1, as
  // 0. In class 5 the expected value is -1 whatever was sent.
  FUZZ_CHECK(b.DHCP == dhcp, "DHCP %d read back as %d", a.DHCP, b.DHCP);
  FUZZ_CHECK(sent.ModelID == back.ModelID && sent.SubModelID == back.SubModelID, "model %d/%d read back as %d/%d",
             sent.ModelID, sent.SubModelID, back.ModelID, back.SubModelID);
  // Both records were read with the same model table, so a difference here cannot come from the
  // table.
  FUZZ_CHECK(std::strcmp(sent.ModelName, back.ModelName) == 0 && sent.DeviceClass == back.DeviceClass,
             "model name or class changed");
  // Only a short name goes out: at most 15 characters come back.
  FUZZ_CHECK(std::string(sent.DeviceName).substr(0, 15) == back.DeviceName, "name %s read back as %s",
             sent.DeviceName, back.DeviceName);
  FUZZ_CHECK(std::strcmp(sent.DNS1, back.DNS1) == 0 && std::strcmp(sent.DNS2, back.DNS2) == 0,
             "DNS %s %s read back as %s %s", sent.DNS1, sent.DNS2, back.DNS1, back.DNS2);
  FUZZ_CHECK(std::strcmp(sent.Version, back.Version) == 0, "version %s read back as %s", sent.Version,
             back.Version);
  FUZZ_CHECK(sent.videoSources == back.videoSources && sent.sourcesWord2 == back.sourcesWord2 &&
                 sent.sourcesWord3 == back.sourcesWord3,
             "sources changed");
  FUZZ_CHECK(sent.StationID == back.StationID, "station %d read back as %d", sent.StationID, back.StationID);
}

}  // namespace

// Reads the datagram into a record, checks the record by itself, then builds an identity answer
// from it and reads that with the same function. The second half runs only for an answer that has
// an interface.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceDesc desc;
  const bool answer = scanprobe::build_device_desc(data, size, models(), desc);
  // Two separate functions judge the datagram, and they must agree both ways: neither may accept
  // what the other refuses.
  FUZZ_CHECK(answer == (scanprobe::classify_datagram(data, size) == scanprobe::DatagramKind::kAnswer),
             "an answer was read that is none, or the other way round");
  // Comes before the return for a datagram that is no answer, so the record must hold well-formed
  // texts in that case too.
  checkTexts(desc, "answer");
  if (!answer) return 0;
  FUZZ_CHECK(std::strcmp(desc.VendorName, "Brisvale") == 0 && std::strcmp(desc.DiscoveryProtocol, "TQLX") == 0,
             "vendor %s, protocol %s", desc.VendorName, desc.DiscoveryProtocol);
  // The DNS flag serves as the sign of a long name. With it MaxNameLength must be 63 and the text
  // may have up to 64 characters; without it both limits are 15.
  const bool longName = desc.canSetDNS1 == 1;
  FUZZ_CHECK(desc.canSetDNS1 == desc.canSetDNS2, "the two DNS flags differ");
  FUZZ_CHECK(desc.MaxNameLength == (longName ? 63 : 15), "MaxNameLength %d with%s a long name", desc.MaxNameLength,
             longName ? "" : "out");
  FUZZ_CHECK(std::strlen(desc.DeviceName) <= (longName ? 64u : 15u), "a name of %zu characters",
             std::strlen(desc.DeviceName));
  FUZZ_CHECK(std::strlen(desc.Version) <= 100 && std::strlen(desc.SerialNumber) <= 64, "version or serial too long");
  FUZZ_CHECK(desc.DeviceClass >= 0 && desc.DeviceClass <= 7, "class %d", desc.DeviceClass);
  FUZZ_CHECK(desc.canSetNetwork >= 0 && desc.canSetNetwork <= 2, "canSetNetwork %d", desc.canSetNetwork);
  if (desc.ifaceCount == 0) return 0;

  // The host answers in this device's name on the device's own address.
  const std::string ip = desc.ifaces[0].addrs[0].IP;
  const std::string local = ip.substr(0, ip.find('/'));
  uint32_t localAddress = 0;
  FUZZ_CHECK(inet_pton(AF_INET, local.c_str(), &localAddress) == 1, "IP text %s", ip.c_str());
  // Eight different values, so that a shifted or reordered copy fails the comparison at offset 16.
  const uint8_t sender[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const scanprobe::Datagram identity = scanprobe::build_identity_answer(sender, desc, local, localAddress);
  // The local address was taken from the record itself, so an empty result, meaning no match,
  // would be wrong here.
  FUZZ_CHECK(!identity.empty() && identity.size() <= scanprobe::kIdentityAnswerCapacity, "identity answer of %zu bytes",
             identity.size());
  FUZZ_CHECK(std::memcmp(identity.data() + 16, sender, 8) == 0, "the target identifier is not the request's sender");
  DeviceDesc back;
  FUZZ_CHECK(scanprobe::build_device_desc(identity.data(), identity.size(), models(), back),
             "the identity answer does not read as an answer");
  // Must come before checkReadBack(), whose strcmp() calls need terminated texts.
  checkTexts(back, "read back");
  checkReadBack(desc, back);
  return 0;
}
