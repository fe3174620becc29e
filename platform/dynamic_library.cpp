#include "platform/dynamic_library.h"

#include <dlfcn.h>
#include <link.h>

namespace platform {

ModuleHandle loadLibrary(const std::string& systemPath) {
  if (systemPath.empty()) return nullptr;  // dlopen("") would hand out the main program
  return dlopen(systemPath.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* findSymbol(ModuleHandle module, const char* name) {
  if (module == nullptr || name == nullptr) return nullptr;
  void* address = dlsym(module, name);
  if (address == nullptr) return nullptr;
  // dlsym also searches the libraries this one depends on; an entry point counts only when the
  // library itself exports it (glibc's handle is the library's link map).
  Dl_info info{};
  link_map* owner = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return nullptr;
  return owner == static_cast<link_map*>(module) ? address : nullptr;
}

void freeLibrary(ModuleHandle module) {
  if (module != nullptr) dlclose(module);
}

void pinLibrary(ModuleHandle module) {
  link_map* map = nullptr;
  if (module == nullptr || dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return;
  // Marking the loaded library no-delete takes no reference of its own that could leak.
  dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace platform
