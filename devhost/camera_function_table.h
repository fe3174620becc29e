#pragma once
// The entry points of one camera model, bound once from its plugin library when the first camera
// of the model is created and kept while cameras of it exist. Cameras call the plugin only
// through this table: one indirect call per operation.
#include "common/camera_abi.h"

struct CameraFunctionTable {
  // True when every entry point below was found; an invalid table is never handed out.
  bool valid = false;
#define DH_TABLE_POSITION(name, type) type name = nullptr;
  DH_CAMERA_ENTRY_POINTS(DH_TABLE_POSITION)
#undef DH_TABLE_POSITION
};

namespace DevHost {

// Names of the table's positions, position 0 first.
inline constexpr const char* kCameraEntryPointNames[kCameraEntryPointCount] = {
#define DH_TABLE_NAME(name, type) #name,
    DH_CAMERA_ENTRY_POINTS(DH_TABLE_NAME)
#undef DH_TABLE_NAME
};

// Looks one exported name up in a loaded library; null when it is not exported.
using ExportLookupFn = void* (*)(void* module, const char* name);

// Binds one position: first "<name>_<modelIndex>", then the plain name; clears table.valid when
// neither is exported.
void bindPluginExport(CameraFunctionTable& table, const char* name, void** position, void* module,
                      int modelIndex, ExportLookupFn lookup);

// Fills every position of the table from the model's library (all 85 are tried even after one is
// missing) and sets valid accordingly. lookup defaults to the platform's symbol lookup.
void bindCameraFunctionTable(CameraFunctionTable& table, void* module, int modelIndex,
                             ExportLookupFn lookup = nullptr);

}  // namespace DevHost
