// The Evolution firmware upload's reading of what the host sends: the part header at the start of
// a part ("name\nsize\n"), the multipart head built from it, and the checks every chunk passes
// before anything is buffered or a transfer starts.
//
// Input: the chunk call's values (total, last, more, whether data is given), then the chunk.
#include <cstring>
#include <limits>
#include <string>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "panodrv/evo_firmware_upload.h"

namespace {

// What a part header must be: a file name that can stand in a quoted header value (at most 255
// characters, no control character, no double quote) and a decimal size of at most 10 digits
// that leaves room for the head and trailer in a POST's declared size. A CR before either line
// feed is tolerated.
bool referenceHeader(const std::string& chunk, std::string& name, uint64_t& size, size_t& headerLength) {
  const size_t first = chunk.find('\n');
  if (first == std::string::npos) return false;
  const size_t second = chunk.find('\n', first + 1);
  if (second == std::string::npos) return false;
  std::string n = chunk.substr(0, first);
  std::string s = chunk.substr(first + 1, second - first - 1);
  if (!n.empty() && n.back() == '\r') n.pop_back();
  if (!s.empty() && s.back() == '\r') s.pop_back();
  if (n.empty() || n.size() > 255 || s.empty() || s.size() > 10) return false;
  for (unsigned char c : n) {
    if (c < 32 || c == 127 || c == '"') return false;
  }
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) - 1024) return false;
  name = n;
  size = v;
  headerLength = second + 1;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const int32_t total = static_cast<int32_t>(in.u32());
  const int32_t last = static_cast<int32_t>(in.u8()) - 1;  // -1 to 254, mostly 0 and 1
  const int32_t more = static_cast<int32_t>(in.u8() % 3);
  const uint8_t flags = in.u8();
  const std::string chunk = in.rest();

  std::string name, wantName;
  uint64_t partSize = 0, wantSize = 0;
  size_t headerLength = 0, wantHeader = 0;
  const bool parsed = panodrv::ParseFirmwarePartHeader(chunk.data(), chunk.size(), name, partSize, headerLength);
  const bool want = referenceHeader(chunk, wantName, wantSize, wantHeader);
  FUZZ_CHECK(parsed == want, "the part header %s", parsed ? "was taken" : "was refused");
  if (parsed) {
    FUZZ_CHECK(name == wantName && partSize == wantSize && headerLength == wantHeader,
               "read \"%s\" %llu (%zu bytes), expected \"%s\" %llu (%zu bytes)", name.c_str(),
               static_cast<unsigned long long>(partSize), headerLength, wantName.c_str(),
               static_cast<unsigned long long>(wantSize), wantHeader);
    const std::string head = panodrv::FirmwareMultipartHead(name);
    const std::string expected = "------------------------------a89fd86d624d\r\nContent-Disposition: form-data; "
                                 "name=\"sendfile\"; filename=\"/tmp/" + name +
                                 "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    FUZZ_CHECK(head == expected, "multipart head:\n%s", head.c_str());
  }

  // The checks before any transfer: no upload runs here, and none is started.
  const uint8_t* bytes = (flags & 1) ? nullptr : reinterpret_cast<const uint8_t*>(chunk.data());
  const int32_t length = (flags & 2) ? -static_cast<int32_t>(chunk.size()) - 1 : static_cast<int32_t>(chunk.size());
  int expected;
  if (bytes == nullptr && last == 1 && more != 0) {
    expected = 0;  // an abort is always taken
  } else if (length < 0 || (bytes == nullptr && length > 0)) {
    expected = 1;
  } else if (more != 0) {
    expected = 1;  // no upload to add to
  } else if (bytes == nullptr || !parsed) {
    expected = 202;
  } else if (total <= 0) {
    expected = 1;  // nothing to upload
  } else {
    return 0;  // would start a transfer
  }
  int reports = 0;
  panodrv::EvoFirmwareUpload upload([&reports](int32_t) { ++reports; });
  const panodrv::EvoFirmwareUpload::Target target{"http://127.0.0.1:9/alta/update.cgi",
                                                  "http://127.0.0.1:9/admin/reboot.cgi", "u", "p"};
  const int32_t result = upload.Chunk(bytes, length, total, last, more, target);
  FUZZ_CHECK(result == expected, "chunk result %d, expected %d", result, expected);
  upload.Stop();
  FUZZ_CHECK(reports == 0, "%d reports without a transfer", reports);
  return 0;
}
