// How panodrv presents itself to the manager: engine version and registration.
#include "common/plugin_abi.h"

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  *type = kCameraPlugin;
  *count = 3;
}
