#pragma once
// What the discovery plugins reported per local interface, for the deployment client's "Scan":
// one list of devices per interface, each record replaced by the device's next answer and
// dropped when it grows stale.
#include <boost/thread/mutex.hpp>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/device_records.h"
#include "devhost/deployment_settings.h"
#include "platform/calling_convention.h"

namespace DevHost {

class PluginMan;

// One device as the deployment client sees it; the JSON keys are the field names.
struct ScannedDevice {
  std::string DisplayVendorName;
  std::string VendorName;
  std::string ModelName;
  std::string DefaultUsername;
  std::string DefaultPassword;
  int32_t ModelID = 0;
  int32_t SubModelID = 0;
  std::string SerialNumber;
  std::string MACaddress;
  std::string Version;
  int32_t DeviceClass = 0;
  std::string DeviceName;
  int32_t MaxNameLength = 0;
  std::string DiscoveryProtocol;
  int32_t canSetNetwork = 0;
  int32_t SigPort = 0;
  int32_t StationID = 0;
  int32_t DHCP = 0;
  std::string IP;
  std::string Netmask;
  std::string Gateway;
  std::string DNS1;
  std::string DNS2;
  int32_t videoSources = 0;
  bool canSendBlink = false;
  bool HasSetup = false;
  std::string SetupPage;
  bool SetupIsHttps = false;
  bool ProxyHas2Port = false;
  bool CanSendFw = false;
  bool canSetDNS1 = false;
  bool canSetDNS2 = false;
  bool canSetMAC = false;
  int64_t timeStamp = 0;  // UTC seconds when built; not listed

  // The default login comes from the settings.
  static ScannedDevice fromDesc(const DeviceDesc& desc, int64_t now, const DeploymentSettings& settings);
};

// The devices of one interface in order of arrival. A crowd answers a search with thousands of
// datagrams at once, each an update here on the discovery thread: the records are indexed by MAC
// address and by serial number, so that an update costs the same whatever the list's length.
class DiscoveredDevices {
 public:
  // Replaces the first record of the same device (same MAC address, or same serial number when
  // the answer has no MAC address) and appends the new one.
  void update(const DeviceDesc& desc, int64_t now, const DeploymentSettings& settings);
  // Drops every record built more than 3 seconds before now.
  void removeStale(int64_t now);
  void removeByIp(const std::string& ip);
  // {"devices":[...]}, compact.
  std::string writeJson();
  std::vector<ScannedDevice> snapshot();

 private:
  struct Entry;
  using Entries = std::list<Entry>;
  using Position = Entries::iterator;
  using SerialGroup = std::list<Position>;  // the records of one serial number, in list order
  struct Entry {
    ScannedDevice device;
    SerialGroup::iterator inSerialGroup;
  };

  void eraseLocked(Position at);

  boost::mutex mutex_;
  Entries devices_;
  // At most one record has a given non-empty MAC address: a record is added only after the one
  // with its MAC address is gone.
  std::unordered_map<std::string, Position> byMac_;
  // Every record, under its serial number (the empty one included).
  std::unordered_map<std::string, SerialGroup> bySerial_;
};

class ScanResultStore {
 public:
  explicit ScanResultStore(PluginMan& owner) : owner_(owner), settings_(std::make_shared<DeploymentSettings>()) {}

  // The deployment settings; answers that arrive while they are replaced use the old or the new
  // ones whole.
  std::shared_ptr<const DeploymentSettings> settings();
  void setSettings(std::shared_ptr<const DeploymentSettings> settings);

  std::shared_ptr<DiscoveredDevices> find(uint32_t iface);
  // Prunes the interface's list (creating it when absent) and copies its document and a NUL into
  // the body when the document is shorter than bodySize - 1; otherwise the body is left alone.
  void read(uint32_t iface, char* body, int bodySize);
  void removeByAddress(const std::string& ip, uint32_t iface);

  // The discovery callback; context is the store.
  static int DH_STDCALL onDevices(DeviceDesc* records, unsigned count, void* context, unsigned iface);

  // UTC seconds; tests replace the clock.
  int64_t now() const {
    int64_t (*clock)() = clock_.load();
    return clock != nullptr ? clock() : systemNow();
  }
  void setClockForTests(int64_t (*clock)()) { clock_.store(clock); }
  static int64_t systemNow();

 private:
  PluginMan& owner_;
  boost::mutex mutex_;
  std::map<uint32_t, std::shared_ptr<DiscoveredDevices>> lists_;
  std::shared_ptr<const DeploymentSettings> settings_;
  std::atomic<int64_t (*)()> clock_{nullptr};
};

}  // namespace DevHost
