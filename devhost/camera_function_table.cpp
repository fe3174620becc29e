#include "devhost/camera_function_table.h"

#include <cstdio>
#include <cstring>

#include "platform/dynamic_library.h"

namespace DevHost {

namespace {

void* platformLookup(void* module, const char* name) { return platform::findSymbol(module, name); }

// A position's storage seen as the untyped address the lookup answers. Function pointers and
// object pointers have the same size and representation on every platform this library runs on.
template <class Fn>
void** positionOf(Fn& slot) {
  static_assert(sizeof(Fn) == sizeof(void*), "entry points are plain addresses");
  return reinterpret_cast<void**>(&slot);
}

}  // namespace

void bindPluginExport(CameraFunctionTable& table, const char* name, void** position, void* module,
                      int modelIndex, ExportLookupFn lookup) {
  // The longest entry-point name plus "_" and any int fits easily.
  char numbered[96];
  std::snprintf(numbered, sizeof numbered, "%s_%d", name, modelIndex);
  void* address = lookup(module, numbered);
  if (address == nullptr) address = lookup(module, name);
  *position = address;
  if (address == nullptr) table.valid = false;
}

void bindCameraFunctionTable(CameraFunctionTable& table, void* module, int modelIndex, ExportLookupFn lookup) {
  if (lookup == nullptr) lookup = platformLookup;
  table.valid = true;
#define DH_BIND_POSITION(name, type) bindPluginExport(table, #name, positionOf(table.name), module, modelIndex, lookup);
  DH_CAMERA_ENTRY_POINTS(DH_BIND_POSITION)
#undef DH_BIND_POSITION
}

}  // namespace DevHost
