// The deployment client as a host drives it: a fuzzed command with a fuzzed JSON body, payload
// and buffer sizes, after fuzzed device records reached the scan store through the discovery
// callback. Every reply is terminated within its buffer and is JSON (UTF-8) with its content
// type; every "Scan" document is valid UTF-8 JSON with the 33 keys per device, in order; a
// "Scan" body is the whole document or nothing.
//
// Input: the command selector, buffer sizes and flags (1 no body buffer, 2 no content-type
// buffer, 4 a spare buffer, 8 the body names the records' interface, 16 and 32 negative body and
// content-type sizes), the interface the records arrive on, the
// records, then the command name (for selectors past the known ones), the JSON body and the data.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "devhost/deployment_client.h"
#include "devhost/include/devhost/plugin_man.h"
#include "devhost/scan_results.h"
#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"

namespace {

using fuzz_support::ByteReader;

const char* const kCommands[] = {"GetVersion", "Blink", "SetAddress", "Scan", "UpgradeStart", "UpgradeChunk"};
const char* const kKeys[] = {"DisplayVendorName", "VendorName", "ModelName", "DefaultUsername", "DefaultPassword",
                             "ModelID", "SubModelID", "SerialNumber", "MACaddress", "Version", "DeviceClass",
                             "DeviceName", "MaxNameLength", "DiscoveryProtocol", "canSetNetwork", "SigPort",
                             "StationID", "DHCP", "IP", "Netmask", "Gateway", "DNS1", "DNS2", "videoSources",
                             "canSendBlink", "HasSetup", "SetupPage", "SetupIsHttps", "ProxyHas2Port", "CanSendFw",
                             "canSetDNS1", "canSetDNS2", "canSetMAC"};
constexpr int kLargeBody = 1 << 20;

std::string g_folder;

template <size_t N>
void fill(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));  // a full field has no zero byte
}

DeviceDesc readRecord(ByteReader& in) {
  DeviceDesc d;
  initDeviceDesc(d);
  fill(d.VendorName, in.text());
  fill(d.ModelName, in.text());
  fill(d.SerialNumber, in.text());
  fill(d.ifaces[0].MACaddress, in.text());
  fill(d.Version, in.text());
  fill(d.DeviceName, in.longText());
  fill(d.DiscoveryProtocol, in.text());
  fill(d.ifaces[0].addrs[0].IP, in.text());
  fill(d.ifaces[0].addrs[0].Gateway, in.text());
  fill(d.DNS1, in.text());
  fill(d.DNS2, in.text());
  fill(d.SetupPage, in.text());
  d.ModelID = static_cast<int32_t>(in.u32());
  d.SubModelID = static_cast<int32_t>(in.u32());
  d.DeviceClass = static_cast<int32_t>(in.u32());
  d.canSetNetwork = static_cast<int32_t>(in.u32());
  d.SigPort = static_cast<int32_t>(in.u32());
  d.StationID = static_cast<int32_t>(in.u32());
  d.ifaces[0].addrs[0].DHCP = static_cast<int32_t>(in.u32());
  d.videoSources = static_cast<int32_t>(in.u32());
  d.MaxNameLength = static_cast<int32_t>(in.u32());
  const uint8_t flags = in.u8();
  d.canSendBlink = flags & 1;
  d.HasSetup = (flags >> 1) & 1;
  d.SetupIsHttps = (flags >> 2) & 1;
  d.ProxyHas2Port = (flags >> 3) & 1;
  d.CanSendFw = (flags >> 4) & 1;
  d.canSetDNS1 = (flags >> 5) & 1;
  d.canSetDNS2 = (flags >> 6) & 1;
  d.canSetMAC = (flags >> 7) & 1;
  return d;
}

struct Reply {
  int result = 0;
  int status = 0;
  std::string body;
  std::string contentType;
};

// One command with buffers of exactly the given sizes (any write past them is a sanitizer report).
Reply command(const std::string& name, const std::string& json, std::string data, int bodySize, int typeSize,
              bool nullBody, bool nullType, bool withExtra) {
  // A size of 0 or less gives a buffer of no bytes at all.
  const size_t bodyBytes = static_cast<size_t>(std::max(bodySize, 0));
  const size_t typeBytes = static_cast<size_t>(std::max(typeSize, 0));
  std::unique_ptr<char[]> body(nullBody ? nullptr : new char[bodyBytes]);
  std::unique_ptr<char[]> type(nullType ? nullptr : new char[typeBytes]);
  char extra[4] = {'x', 'x', 'x', 'x'};
  if (body) std::memset(body.get(), 'B', bodyBytes);
  if (type) std::memset(type.get(), 'T', typeBytes);
  Reply r;
  r.status = -12345;
  r.result = ProcessDeploymentClientCommand(name.c_str(), json.c_str(), data.empty() ? nullptr : data.data(),
                                            static_cast<int>(data.size()), body.get(), bodySize, type.get(), typeSize,
                                            &r.status, withExtra ? extra : nullptr, withExtra ? 4 : 0);
  FUZZ_CHECK(r.result == 0 || r.result == 1 || r.result == 7 || r.result == 17 || r.result == 19,
             "%s: result %d", name.c_str(), r.result);
  FUZZ_CHECK(r.status == 200 || r.status == 400 || r.status == 401 || r.status == 500 || r.status == 501,
             "%s: status %d", name.c_str(), r.status);
  // Only its first byte is ever written, and only once both reply buffers are there.
  if (withExtra) {
    FUZZ_CHECK(extra[0] == (nullBody || nullType ? 'x' : '\0') && extra[1] == 'x', "%s: the spare buffer was written",
               name.c_str());
  }
  if (nullBody || nullType) {
    FUZZ_CHECK(r.result == 1 && r.status == 500, "%s: a missing buffer gave %d/%d", name.c_str(), r.result, r.status);
    return r;
  }
  if (bodySize > 0) {
    const void* end = std::memchr(body.get(), 0, static_cast<size_t>(bodySize));
    FUZZ_CHECK(end != nullptr, "%s: the body is not terminated within its %d bytes", name.c_str(), bodySize);
    r.body = body.get();
  }
  if (typeSize > 0) {
    FUZZ_CHECK(std::memchr(type.get(), 0, static_cast<size_t>(typeSize)) != nullptr,
               "%s: the content type is not terminated within its %d bytes", name.c_str(), typeSize);
    r.contentType = type.get();
  }
  if (!r.body.empty()) {
    // The device list of a "Scan" goes without a content type, as the client has always had it.
    const bool deviceList = name == "Scan" && r.status == 200;
    FUZZ_CHECK(r.contentType == (deviceList ? "" : "application/json"), "%s: body with the content type \"%s\"",
               name.c_str(), r.contentType.c_str());
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseValidateEncodingFlag>(r.body.c_str());
    FUZZ_CHECK(!doc.HasParseError() && doc.IsObject(), "%s: the body is not a JSON object: %s\n%s", name.c_str(),
               rapidjson::GetParseError_En(doc.GetParseError()), r.body.c_str());
  } else {
    FUZZ_CHECK(r.contentType.empty(), "%s: a content type without a body", name.c_str());
  }
  return r;
}

void checkDeviceList(const std::string& text, size_t records) {
  rapidjson::Document doc;
  doc.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str());
  FUZZ_CHECK(!doc.HasParseError() && doc.IsObject() && doc.MemberCount() == 1 && doc.HasMember("devices") &&
                 doc["devices"].IsArray(),
             "not a device list: %s", text.c_str());
  const auto& devices = doc["devices"];
  FUZZ_CHECK(devices.Size() <= records, "%u devices from %zu records", devices.Size(), records);
  std::set<std::string> macs;
  for (const auto& device : devices.GetArray()) {
    FUZZ_CHECK(device.IsObject() && device.MemberCount() == 33, "a device with %u keys", device.MemberCount());
    size_t i = 0;
    for (const auto& member : device.GetObject()) {
      FUZZ_CHECK(std::strcmp(member.name.GetString(), kKeys[i]) == 0, "key %zu is %s", i, member.name.GetString());
      ++i;
    }
    const std::string mac = device["MACaddress"].GetString();
    FUZZ_CHECK(mac.empty() || macs.insert(mac).second, "MAC %s listed twice", mac.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/devhost-fuzz-depl-XXXXXX";
  if (::mkdtemp(folder) == nullptr) std::abort();
  g_folder = folder;
  const std::string copy = "cp '" DEVHOST_FUZZ_SETTINGS "' '" + g_folder + "/deployment.json'";
  if (std::system(copy.c_str()) != 0) std::abort();
  // The folder goes when the process ends.
  std::atexit([] { std::system(("rm -rf '" + g_folder + "'").c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const uint8_t selector = in.u8();
  int bodySize = in.u16() % 4096;
  int typeSize = in.u8() % 32;
  const uint8_t flags = in.u8();
  if (flags & 16) bodySize = -bodySize - 1;
  if (flags & 32) typeSize = -typeSize - 1;
  const uint32_t iface = in.u32();
  const size_t count = in.u8() % 4;
  std::vector<DeviceDesc> records;
  for (size_t i = 0; i < count; ++i) records.push_back(readRecord(in));
  const std::string name = selector < 6 ? kCommands[selector] : in.text();
  std::string json = in.longText();
  const std::string payload = in.rest();

  // Each input starts from a fresh manager, so that every run of it is the same run.
  InitDeploymentClientWrapper(g_folder.c_str());
  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  char ifaceText[16];
  std::snprintf(ifaceText, sizeof ifaceText, "%u.%u.%u.%u", iface & 0xff, (iface >> 8) & 0xff, (iface >> 16) & 0xff,
                iface >> 24);
  const std::string scan = std::string("{\"interface\":\"") + ifaceText + "\"}";
  if (flags & 8) json = scan;  // the command reads the list the records went to
  // The first "Scan" of an interface opens its list; the records then arrive as a plugin reports them.
  const Reply first = command("Scan", scan, "", kLargeBody, 32, false, false, false);
  FUZZ_CHECK(first.body == "{\"devices\":[]}", "a new interface lists %s", first.body.c_str());
  if (!records.empty()) {
    DevHost::ScanResultStore::onDevices(records.data(), static_cast<unsigned>(records.size()), &manager->scanResults(),
                                        iface);
  }

  const Reply reply = command(name, json, payload, bodySize, typeSize, flags & 1, flags & 2, flags & 4);
  const Reply list = command("Scan", scan, "", kLargeBody, 32, false, false, false);
  checkDeviceList(list.body, records.size());
  if (name == "Scan" && json == scan && reply.status == 200) {
    const bool fits = bodySize > 0 && list.body.size() + 1 < static_cast<size_t>(bodySize);
    FUZZ_CHECK(reply.body == (fits ? list.body : std::string()), "a Scan body of %zu bytes in %d for a list of %zu",
               reply.body.size(), bodySize, list.body.size());
  }
  FreeDeploymentClientWrapper();
  return 0;
}
