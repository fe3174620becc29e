#include "devhost/scan_results.h"

#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "devhost/vendor_model_map.h"
#include "platform/utf8_text.h"

namespace DevHost {

namespace {

// A device's text field up to its NUL, never past its array even when the device left it out.
template <size_t N>
std::string fieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// A plain decimal number up to `limit`; anything else (signs, letters, overflow) is no number.
bool readDecimal(const std::string& text, uint32_t limit, uint32_t& value) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result > limit) return false;
  value = static_cast<uint32_t>(result);
  return true;
}

std::string maskText(uint32_t prefix) {
  const uint32_t mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (shift != 24) text += '.';
    text += std::to_string((mask >> shift) & 0xff);
  }
  return text;
}

// The writer's output goes straight into the document, without a second copy of it.
struct StringOutput {
  using Ch = char;
  std::string& text;
  void Put(char c) { text.push_back(c); }
  void Flush() {}
};

bool isAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

ScannedDevice ScannedDevice::fromDesc(const DeviceDesc& desc, int64_t now, const DeploymentSettings& settings) {
  ScannedDevice d;
  d.timeStamp = now;
  d.VendorName = fieldText(desc.VendorName);
  d.DisplayVendorName = d.VendorName == BrisvaleD ? "Brisvale" : d.VendorName;
  d.ModelName = fieldText(desc.ModelName);
  settings.defaultLogin(d.VendorName, d.ModelName, d.DefaultUsername, d.DefaultPassword);
  d.ModelID = desc.ModelID;
  d.SubModelID = desc.SubModelID;
  d.SerialNumber = fieldText(desc.SerialNumber);
  d.MACaddress = fieldText(desc.ifaces[0].MACaddress);
  d.Version = fieldText(desc.Version);
  d.DeviceClass = desc.DeviceClass;
  d.DeviceName = fieldText(desc.DeviceName);
  d.MaxNameLength = desc.MaxNameLength;
  d.DiscoveryProtocol = fieldText(desc.DiscoveryProtocol);
  d.canSetNetwork = desc.canSetNetwork;
  d.SigPort = desc.SigPort;
  d.StationID = desc.StationID;
  const NetAddrDesc& first = desc.ifaces[0].addrs[0];
  d.DHCP = first.DHCP;
  d.Gateway = fieldText(first.Gateway);
  d.DNS1 = fieldText(desc.DNS1);
  d.DNS2 = fieldText(desc.DNS2);
  d.videoSources = desc.videoSources;
  d.canSendBlink = desc.canSendBlink != 0;
  d.HasSetup = desc.HasSetup != 0;
  d.SetupPage = fieldText(desc.SetupPage);
  d.SetupIsHttps = desc.SetupIsHttps != 0;
  d.ProxyHas2Port = desc.ProxyHas2Port != 0;
  d.CanSendFw = desc.CanSendFw != 0;
  d.canSetDNS1 = desc.canSetDNS1 != 0;
  d.canSetDNS2 = desc.canSetDNS2 != 0;
  d.canSetMAC = desc.canSetMAC != 0;

  // address[:port][/prefix]: a port or prefix that is not a plain number in range comes from a
  // confused device and is left out rather than guessed.
  const std::string ip = fieldText(first.IP);
  const size_t slash = ip.find('/');
  const std::string hostPart = ip.substr(0, slash);
  const size_t colon = hostPart.find(':');
  uint32_t number = 0;
  if (colon != std::string::npos && d.SigPort == 0 &&
      readDecimal(hostPart.substr(colon + 1, hostPart.find(':', colon + 1) - colon - 1), 65535, number)) {
    d.SigPort = static_cast<int32_t>(number);
  }
  d.IP = hostPart.substr(0, colon);
  if (slash != std::string::npos && readDecimal(ip.substr(slash + 1, ip.find('/', slash + 1) - slash - 1), 32, number)) {
    d.Netmask = maskText(number);
  }
  return d;
}

void DiscoveredDevices::update(const DeviceDesc& desc, int64_t now, const DeploymentSettings& settings) {
  ScannedDevice device = ScannedDevice::fromDesc(desc, now, settings);
  boost::mutex::scoped_lock lock(mutex_);
  Position same = devices_.end();
  if (!device.MACaddress.empty()) {
    if (const auto found = byMac_.find(device.MACaddress); found != byMac_.end()) same = found->second;
  } else if (const auto found = bySerial_.find(device.SerialNumber); found != bySerial_.end()) {
    same = found->second.front();  // groups are never left empty
  }
  if (same == devices_.end()) {
    devices_.push_back(Entry{std::move(device), {}});
    const Position added = std::prev(devices_.end());
    if (!added->device.MACaddress.empty()) byMac_.emplace(added->device.MACaddress, added);
    SerialGroup& group = bySerial_[added->device.SerialNumber];
    group.push_back(added);
    added->inSerialGroup = std::prev(group.end());
    return;
  }
  // The old record's place goes to the end of the list and of its serial group and takes the new
  // answer: removing and appending without freeing and allocating again.
  devices_.splice(devices_.end(), devices_, same);
  ScannedDevice& old = same->device;
  if (old.MACaddress != device.MACaddress) {
    // Found by serial number: the answer has no MAC address, the old record may have one.
    if (!old.MACaddress.empty()) byMac_.erase(old.MACaddress);
  }
  if (old.SerialNumber == device.SerialNumber) {
    SerialGroup& group = bySerial_.find(old.SerialNumber)->second;
    group.splice(group.end(), group, same->inSerialGroup);
  } else {
    const auto oldGroup = bySerial_.find(old.SerialNumber);
    oldGroup->second.erase(same->inSerialGroup);
    if (oldGroup->second.empty()) bySerial_.erase(oldGroup);
    SerialGroup& group = bySerial_[device.SerialNumber];
    group.push_back(same);
    same->inSerialGroup = std::prev(group.end());
  }
  old = std::move(device);
}

void DiscoveredDevices::eraseLocked(Position at) {
  if (!at->device.MACaddress.empty()) byMac_.erase(at->device.MACaddress);
  const auto group = bySerial_.find(at->device.SerialNumber);
  group->second.erase(at->inSerialGroup);
  if (group->second.empty()) bySerial_.erase(group);
  devices_.erase(at);
}

void DiscoveredDevices::removeStale(int64_t now) {
  boost::mutex::scoped_lock lock(mutex_);
  for (Position at = devices_.begin(); at != devices_.end();) {
    const Position next = std::next(at);
    if (now - at->device.timeStamp > 3) eraseLocked(at);
    at = next;
  }
}

void DiscoveredDevices::removeByIp(const std::string& ip) {
  boost::mutex::scoped_lock lock(mutex_);
  for (Position at = devices_.begin(); at != devices_.end();) {
    const Position next = std::next(at);
    if (at->device.IP == ip) eraseLocked(at);
    at = next;
  }
}

std::vector<ScannedDevice> DiscoveredDevices::snapshot() {
  boost::mutex::scoped_lock lock(mutex_);
  std::vector<ScannedDevice> devices;
  devices.reserve(devices_.size());
  for (const Entry& e : devices_) devices.push_back(e.device);
  return devices;
}

std::string DiscoveredDevices::writeJson() {
  std::string document;
  StringOutput out{document};
  rapidjson::Writer<StringOutput> w(out);
  auto str = [&w](const char* key, const std::string& value) {
    w.Key(key);
    if (isAscii(value)) {  // nearly every text: what TQLX devices send is cleaned to ASCII
      w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
      return;
    }
    // The writer passes bytes through unchecked, and one byte that is not UTF-8 would make the
    // whole device list unreadable to the client: each such byte becomes U+FFFD.
    const std::string clean = platform::replaceInvalidUtf8(value, "\xEF\xBF\xBD");
    w.String(clean.data(), static_cast<rapidjson::SizeType>(clean.size()));
  };
  auto num = [&w](const char* key, int32_t value) {
    w.Key(key);
    w.Int(value);
  };
  auto flag = [&w](const char* key, bool value) {
    w.Key(key);
    w.Bool(value);
  };
  boost::mutex::scoped_lock lock(mutex_);
  document.reserve(64 + devices_.size() * 768);  // a device takes about 700 bytes
  w.StartObject();
  w.Key("devices");
  w.StartArray();
  for (const Entry& entry : devices_) {
    const ScannedDevice& d = entry.device;
    w.StartObject();
    str("DisplayVendorName", d.DisplayVendorName);
    str("VendorName", d.VendorName);
    str("ModelName", d.ModelName);
    str("DefaultUsername", d.DefaultUsername);
    str("DefaultPassword", d.DefaultPassword);
    num("ModelID", d.ModelID);
    num("SubModelID", d.SubModelID);
    str("SerialNumber", d.SerialNumber);
    str("MACaddress", d.MACaddress);
    str("Version", d.Version);
    num("DeviceClass", d.DeviceClass);
    str("DeviceName", d.DeviceName);
    num("MaxNameLength", d.MaxNameLength);
    str("DiscoveryProtocol", d.DiscoveryProtocol);
    num("canSetNetwork", d.canSetNetwork);
    num("SigPort", d.SigPort);
    num("StationID", d.StationID);
    num("DHCP", d.DHCP);
    str("IP", d.IP);
    str("Netmask", d.Netmask);
    str("Gateway", d.Gateway);
    str("DNS1", d.DNS1);
    str("DNS2", d.DNS2);
    num("videoSources", d.videoSources);
    flag("canSendBlink", d.canSendBlink);
    flag("HasSetup", d.HasSetup);
    str("SetupPage", d.SetupPage);
    flag("SetupIsHttps", d.SetupIsHttps);
    flag("ProxyHas2Port", d.ProxyHas2Port);
    flag("CanSendFw", d.CanSendFw);
    flag("canSetDNS1", d.canSetDNS1);
    flag("canSetDNS2", d.canSetDNS2);
    flag("canSetMAC", d.canSetMAC);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return document;
}

int64_t ScanResultStore::systemNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<const DeploymentSettings> ScanResultStore::settings() {
  boost::mutex::scoped_lock lock(mutex_);
  return settings_;
}

void ScanResultStore::setSettings(std::shared_ptr<const DeploymentSettings> settings) {
  if (!settings) settings = std::make_shared<DeploymentSettings>();
  boost::mutex::scoped_lock lock(mutex_);
  settings_ = std::move(settings);
}

std::shared_ptr<DiscoveredDevices> ScanResultStore::find(uint32_t iface) {
  boost::mutex::scoped_lock lock(mutex_);
  const auto found = lists_.find(iface);
  return found != lists_.end() ? found->second : nullptr;
}

void ScanResultStore::read(uint32_t iface, char* body, int bodySize) {
  std::shared_ptr<DiscoveredDevices> list;
  {
    boost::mutex::scoped_lock lock(mutex_);
    std::shared_ptr<DiscoveredDevices>& slot = lists_[iface];
    if (!slot) slot = std::make_shared<DiscoveredDevices>();
    list = slot;
  }
  list->removeStale(now());
  const std::string document = list->writeJson();
  if (body != nullptr && bodySize > 0 && document.size() + 1 < static_cast<size_t>(bodySize)) {
    std::memcpy(body, document.c_str(), document.size() + 1);
  }
}

void ScanResultStore::removeByAddress(const std::string& ip, uint32_t iface) {
  if (const std::shared_ptr<DiscoveredDevices> list = find(iface)) list->removeByIp(ip);
}

int DH_STDCALL ScanResultStore::onDevices(DeviceDesc* records, unsigned count, void* context, unsigned iface) {
  auto* store = static_cast<ScanResultStore*>(context);
  if (store == nullptr || records == nullptr) return 0;
  const std::shared_ptr<DiscoveredDevices> list = store->find(iface);
  if (!list) return 0;
  const std::shared_ptr<const DeploymentSettings> settings = store->settings();
  const int64_t now = store->now();
  for (unsigned i = 0; i < count; ++i) list->update(records[i], now, *settings);
  return 0;
}

}  // namespace DevHost
