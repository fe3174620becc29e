// How panodrv presents itself to the manager: engine version and registration.
#include "common/plugin_abi.h"
#include "panodrv/model_descriptions.h"

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  // Written before anything can fail: the manager registers all models even when a description
  // is missing, and hands a null description for those.
  if (type != nullptr) *type = kCameraPlugin;
  if (count != nullptr) *count = static_cast<uint8_t>(panodrv::kModelCount);
  panodrv::loadModelDescriptions();
}
