// How scanprobe presents itself to the manager: engine version, registration and its name.
#include <cstring>

#include "common/plugin_abi.h"

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  *type = kDiscoveryPlugin;
  *count = 1;
}

// The discovery plugin needs no protocol plugin.
DH_ENTRY void DH_CDECL SetProtInt(void*, AcquireProtocolFn, ReleaseProtocolFn) {}

// Always the five bytes "TQLX\0"; the manager's buffer holds 64.
DH_ENTRY void DH_CDECL GetDiscName(char* buffer, int) { std::memcpy(buffer, "TQLX", 5); }
