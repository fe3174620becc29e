#include "platform/resource.h"

#include <dlfcn.h>
#include <link.h>

namespace platform {
namespace detail {

// Empty unless the library's generated table replaces it at link time.
__attribute__((weak)) ResourceTable embeddedResources{nullptr, 0};

}  // namespace detail

namespace {

bool sameTypeName(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 'a' + 'A');
    if (ca != cb) return false;
    if (ca == '\0') return true;
  }
}

ModuleHandle lookUpCurrentModule() {
  // Any address inside this library names it; this function is one.
  Dl_info info{};
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<void*>(&lookUpCurrentModule), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  // glibc's dlopen() answers the link map itself, so this compares equal to the handle a loader got.
  return map;
}

}  // namespace

ModuleHandle currentModule() {
  static const ModuleHandle self = lookUpCurrentModule();
  return self;
}

std::optional<ResourceView> findResource(ModuleHandle module, unsigned id, const char* type) {
  if (module == nullptr || type == nullptr || module != currentModule()) return std::nullopt;
  const detail::ResourceTable& table = detail::embeddedResources;
  for (std::size_t i = 0; i < table.count; ++i) {
    const detail::EmbeddedResource& entry = table.entries[i];
    if (entry.id == id && sameTypeName(entry.type, type)) return ResourceView{entry.data, entry.size};
  }
  return std::nullopt;
}

}  // namespace platform
