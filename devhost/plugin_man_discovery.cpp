#include "devhost/plugin_man.h"

namespace DevHost {

void PluginMan::findAllDev(DiscoveryCallback callback, void* user, const uint32_t* addresses, unsigned count) {
  discoveryRegistry_.search(nullptr, nullptr, callback, user, addresses, count);
}

void PluginMan::findDevices(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
                            const uint32_t* addresses, unsigned count) {
  discoveryRegistry_.search(text1, text2, callback, user, addresses, count);
}

void PluginMan::findDevices(const char* text1, DiscoveryCallback callback, void* user, const uint32_t* addresses,
                            unsigned count) {
  discoveryRegistry_.search(text1, nullptr, callback, user, addresses, count);
}

int PluginMan::sendBlink(const char* discoveryName, const char* mac, const uint32_t* addresses, unsigned count) {
  return discoveryRegistry_.sendBlink(discoveryName, mac, addresses, count);
}

int PluginMan::updateNetCfg(const char* discoveryName, const char* userName, const char* password,
                            uint32_t oldAddress, unsigned /*reserved*/, const char* mac, const char* newMac,
                            NetCfgDesc settings, const uint32_t* addresses, unsigned count) {
  return discoveryRegistry_.updateNetCfg(discoveryName, userName, password, oldAddress, mac, newMac, settings,
                                         addresses, count);
}

int PluginMan::IdentityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count,
                                       bool enable) {
  return discoveryRegistry_.identityResponseService(desc, addresses, count, enable);
}

}  // namespace DevHost
