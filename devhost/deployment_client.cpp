#include "devhost/deployment_client.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "common/plugin_abi.h"
#include "devhost/depl_json_reader.h"
#include "devhost/deployment_settings.h"
#include "devhost/deployment_reply.h"
#include "devhost/plugin_man.h"
#include "devhost/scan_results.h"

namespace DevHost {

namespace {
std::atomic<PluginMan*> g_deplManager{nullptr};
}  // namespace

void forgetDeploymentClientManager(PluginMan* manager) {
  PluginMan* expected = manager;
  g_deplManager.compare_exchange_strong(expected, nullptr);
}

namespace {

// Reads an address member, cut or whole; an empty value leaves everything as it was.
void readAddressMember(const std::string& value, bool cut, uint32_t& address, bool& failed) {
  if (value.empty()) return;
  failed = !readDottedAddress(cut ? cutAddressSuffix(value) : value, address);
}

}  // namespace

std::shared_ptr<const DeploymentSettings> PluginMan::deploymentSettings() { return scanResults_->settings(); }

bool PluginMan::takeDeploymentSettings(const std::string& pluginFolder, std::string& path, std::string& error) {
  path = DeploymentSettings::pathFor(pluginFolder);
  error.clear();
  auto settings = std::make_shared<DeploymentSettings>(DeploymentSettings::readFile(path, error));
  if (!error.empty()) return false;
  scanResults_->setSettings(std::move(settings));
  settingsTaken_.store(true);
  return true;
}

void PluginMan::dropDeploymentSettings() {
  scanResults_->setSettings(std::make_shared<DeploymentSettings>());
  settingsTaken_.store(false);
}

int PluginMan::DeplClientCommand(std::string command, std::vector<std::pair<std::string, std::string>> params,
                                 char* data, int dataLength, char* body, int bodySize, char* contentType,
                                 int contentTypeSize, int* status, char* extra, int extraSize) {
  int ignoredStatus = 0;
  if (status == nullptr) status = &ignoredStatus;
  *status = 500;
  if (body == nullptr || contentType == nullptr) return 1;
  DeplReply reply{body, bodySize, contentType, contentTypeSize, status};
  reply.clear();
  if (extra != nullptr && extraSize > 0) extra[0] = '\0';

  if (command == "GetVersion") {
    reply.json(200, "{\"version\":\"1.0.0.0\"}");
    return 0;
  }
  if (command == "Blink") return deplBlink(params, reply);
  if (command == "SetAddress") return deplSetAddress(params, reply);
  if (command == "Scan") return deplScan(params, reply);
  if (command == "UpgradeStart") return deplUpgradeStart(params, data, dataLength, reply);
  if (command == "UpgradeChunk") return deplUpgradeChunk(params, data, dataLength, reply);
  return 0;  // unrecognised: status 500, no body
}

int PluginMan::deplBlink(const DeplParams& params, DeplReply& reply) {
  std::string protocol;
  std::string mac;
  uint32_t iface = 0;
  bool failed = false;
  for (const auto& [name, value] : params) {
    if (name == "DiscoveryProtocol") {
      protocol = value;
    } else if (name == "DVR_IP") {
      readAddressMember(value, true, iface, failed);
    } else if (name == "MAC") {
      mac = value;
    }
  }
  if (failed || mac.empty() || iface == 0 || protocol.empty()) return reply.invalidData();
  const uint32_t addresses[1] = {iface};
  if (sendBlink(protocol.c_str(), mac.c_str(), addresses, 1) == -1) return reply.communicationError();
  *reply.status = 200;
  return 0;
}

int PluginMan::deplSetAddress(const DeplParams& params, DeplReply& reply) {
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  std::string protocol, oldIpText, mac, newMac, user, password;
  uint32_t iface = 0;
  uint32_t oldAddress = 0;
  uint32_t ip = 0, netmask = 0, gateway = 0, dns1 = 0, dns2 = 0;
  bool failed = false;
  bool nameChanged = false, maskChanged = false, gatewayChanged = false, dns1Changed = false, dns2Changed = false,
       dhcpChanged = false;
  auto setText = [](char (&field)[100], const std::string& value) {
    // Longer names are cut to the field; a later member replaces an earlier one whole, so the
    // rest of the field stays zero.
    std::memset(field, 0, sizeof field);
    std::memcpy(field, value.c_str(), std::min(std::strlen(value.c_str()), sizeof field - 1));
  };
  for (const auto& [name, value] : params) {
    const bool isTrue = value == "True";
    if (name == "DiscoveryProtocol") protocol = value;
    else if (name == "DVR_IP") readAddressMember(value, true, iface, failed);
    else if (name == "old_IP") {
      if (!value.empty()) oldIpText = value;
      readAddressMember(value, false, oldAddress, failed);
    } else if (name == "IP") readAddressMember(value, false, ip, failed);
    else if (name == "SubnetMask") readAddressMember(value, false, netmask, failed);
    else if (name == "Gateway") readAddressMember(value, false, gateway, failed);
    else if (name == "DNS1") readAddressMember(value, false, dns1, failed);
    else if (name == "DNS2") readAddressMember(value, false, dns2, failed);
    else if (name == "MAC") mac = value;
    else if (name == "NEWMAC") newMac = value;
    else if (name == "Name") setText(cfg.name, value);
    else if (name == "ModelName") setText(cfg.modelName, value);
    else if (name == "username") user = value;
    else if (name == "password") password = value;
    else if (name == "DHCP") cfg.useDhcp = isTrue ? 1 : 0;
    else if (name == "NameChanged") nameChanged = isTrue;
    else if (name == "SubnetMaskChanged") maskChanged = isTrue;
    else if (name == "GatewayChanged") gatewayChanged = isTrue;
    else if (name == "DNS1Changed") dns1Changed = isTrue;
    else if (name == "DNS2Changed") dns2Changed = isTrue;
    else if (name == "DHCPChanged") dhcpChanged = isTrue;
  }
  if (newMac.empty()) newMac = mac;
  cfg.ipAddress = ip;
  cfg.netmask = netmask;
  cfg.gateway = gateway;
  cfg.dns1 = dns1;
  cfg.dns2 = dns2;
  if (failed || mac.empty() || iface == 0 || oldAddress == 0 || protocol.empty() || user.empty() ||
      (cfg.useDhcp == 0 && (ip == 0 || netmask == 0))) {
    return reply.invalidData();
  }
  cfg.nameChanged = nameChanged ? 1 : 0;
  cfg.dns1Changed = dns1Changed ? 1 : 0;
  cfg.dns2Changed = dns2Changed ? 1 : 0;
  cfg.addressChanged = (dhcpChanged || maskChanged || gatewayChanged || ip != oldAddress || newMac != mac) ? 1 : 0;

  scanResults_->removeByAddress(oldIpText, iface);
  const uint32_t addresses[1] = {iface};
  if (updateNetCfg(protocol.c_str(), user.c_str(), password.c_str(), oldAddress, 0, mac.c_str(), newMac.c_str(), cfg,
                   addresses, 1) == -1) {
    return reply.communicationError();
  }
  *reply.status = 200;
  return 0;
}

int PluginMan::deplScan(const DeplParams& params, DeplReply& reply) {
  *reply.status = 400;
  if (params.empty()) return 0;
  const auto& [name, value] = params.front();
  if (name != "interface" || value.empty()) return reply.invalidData();
  const std::string address = cutAddressSuffix(value);
  uint32_t iface = 0;
  if (dottedPieceCount(address) != 4 || !readDottedAddress(address, iface)) return reply.invalidData();
  {
    boost::mutex::scoped_lock lock(scanMutex_);
    scanResults_->read(iface, reply.body, reply.bodySize);
  }
  const uint32_t addresses[1] = {iface};
  findAllDev(&ScanResultStore::onDevices, scanResults_.get(), addresses, 1);
  *reply.status = 200;
  return 0;
}

}  // namespace DevHost

using DevHost::PluginMan;

DH_ENTRY int DH_CDECL InitDeploymentClientWrapper(const char* pluginFolder) {
  PluginMan* manager = PluginMan::get_instance();
  // The settings file is trusted configuration, but a missing or broken one must not stop the
  // client: every device then gets the fallback login and the maker's codes and names stay unset.
  std::string settingsPath, error;
  if (!manager->takeDeploymentSettings(pluginFolder != nullptr ? pluginFolder : "", settingsPath, error)) {
    std::fprintf(stderr, "devhost: deployment settings %s %s; devices get the login \"admin\" with no password and no maker model codes or names apply\n",
                 settingsPath.c_str(), error.c_str());
    manager->dropDeploymentSettings();
  }
  DevHost::g_deplManager.store(manager);
  return static_cast<int>(manager->loadAllPlugin(pluginFolder, kLoadCameraPlugins | kLoadProtocolPlugins |
                                                                   kLoadDiscoveryPlugins));
}

DH_ENTRY int DH_CDECL ProcessDeploymentClientCommand(const char* command, const char* json, char* data,
                                                     int dataLength, char* body, int bodySize, char* contentType,
                                                     int contentTypeSize, int* status, char* extra, int extraSize) {
  PluginMan* manager = DevHost::g_deplManager.load();
  if (manager == nullptr) {
    static constexpr char kNotInitialized[] = "Not initialized";
    if (body != nullptr && bodySize >= static_cast<int>(sizeof kNotInitialized)) {
      std::memcpy(body, kNotInitialized, sizeof kNotInitialized);
    }
    if (status != nullptr) *status = 500;
    return -1;
  }
  return manager->DeplClientCommand(command != nullptr ? command : "", DevHost::readDeplParams(json), data,
                                    dataLength, body, bodySize, contentType, contentTypeSize, status, extra,
                                    extraSize);
}

DH_ENTRY void DH_CDECL FreeDeploymentClientWrapper() { PluginMan::free_instance(); }
