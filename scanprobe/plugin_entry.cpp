// How scanprobe presents itself to the manager: engine version, registration, its name and the
// discovery entry points.
#include <cstring>
#include <string_view>
#include <type_traits>

#include "common/discovery_abi.h"
#include "common/plugin_abi.h"
#include "common/result_codes.h"
#include "module_state.h"
#include "platform/resource.h"

namespace {

constexpr unsigned kModelTableResourceId = 102;
constexpr const char kModelTableResourceType[] = "CSVLFILE";

}  // namespace

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

// Loads the model table and starts the I/O thread. Without the table there is no I/O thread,
// and searches and identity requests do nothing.
DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  if (type != nullptr) *type = kDiscoveryPlugin;
  if (count != nullptr) *count = 1;
  const auto resource =
      platform::findResource(platform::currentModule(), kModelTableResourceId, kModelTableResourceType);
  if (!resource) return;
  try {
    scanprobe::moduleState().start(std::string_view(static_cast<const char*>(resource->data), resource->size));
  } catch (...) {
    // Out of memory while parsing: the plugin stays loaded without table and I/O thread.
  }
}

// The discovery plugin needs no protocol plugin.
DH_ENTRY void DH_CDECL SetProtInt(void*, AcquireProtocolFn, ReleaseProtocolFn) {}

// Always the five bytes "TQLX\0"; the manager's buffer holds 64.
DH_ENTRY void DH_CDECL GetDiscName(char* buffer, int) {
  if (buffer != nullptr) std::memcpy(buffer, "TQLX", 5);
}

// Answers arrive later on the I/O thread, one record per call; the texts and the index are not used.
DH_ENTRY void DH_CDECL DFind(const char*, const char*, DiscoveryCallback callback, void* user, unsigned,
                             const uint32_t* addresses, unsigned count) {
  try {
    scanprobe::moduleState().find(callback, user, addresses, count);
  } catch (...) {
    // Nothing may unwind into the manager; a search that cannot start reports nothing.
  }
}

// The manager goes away: no callback may reach it afterwards, so every server is dropped and the
// I/O thread joined here rather than only when the library is unloaded.
DH_ENTRY void DH_CDECL DRelease() {
  try {
    scanprobe::moduleState().shutdown();
  } catch (...) {
  }
}

DH_ENTRY int32_t DH_CDECL DSendBlink(const char* mac, const uint32_t* addresses, unsigned count) {
  try {
    return scanprobe::send_blink(mac, addresses, count);
  } catch (...) {
    return kResultInternalError;
  }
}

DH_ENTRY int32_t DH_CDECL DUpdateNetCfg(const char* userName, const char* password, uint32_t, const char* mac,
                                        const char* newMac, NetCfgDesc settings, const uint32_t* addresses,
                                        unsigned count) {
  try {
    return scanprobe::send_net_config(userName, password, mac, newMac, settings, addresses, count);
  } catch (...) {
    return kResultInternalError;
  }
}

DH_ENTRY int32_t DH_CDECL DIdentityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count,
                                                   int32_t enable) {
  if (count == 0) return kResultSuccess;
  try {
    return scanprobe::moduleState().identityResponse(desc, addresses, count, enable != 0);
  } catch (...) {
    return kResultInternalError;
  }
}

// The entry points keep the manager's types.
static_assert(std::is_same_v<decltype(&DFind), DFindFn>);
static_assert(std::is_same_v<decltype(&DRelease), DReleaseFn>);
static_assert(std::is_same_v<decltype(&DSendBlink), DSendBlinkFn>);
static_assert(std::is_same_v<decltype(&DUpdateNetCfg), DUpdateNetCfgFn>);
static_assert(std::is_same_v<decltype(&DIdentityResponseService), DIdentityResponseServiceFn>);
