#pragma once
// Read-only data files carried inside a library (capability descriptions, model tables), found
// by module handle, numeric id and type name.
//
// The build embeds the files of a library into that library only (cmake/EmbedResources.cmake).
// The table of a library is internal to it: this code is linked into every library separately and
// searches only the table of the library it is linked into, so two loaded plugins never see each
// other's resources, even when both carry the same type and id. The table is fixed at link time,
// so lookups work from the first instruction of the library, static initialisers included.
#include <cstddef>
#include <optional>

namespace platform {

// A loaded library as dlopen() hands it out (on glibc the handle is the library's link map).
using ModuleHandle = void*;

// The bytes of one resource: read-only, valid while the library that carries them is loaded, not
// zero-terminated (size gives the length).
struct ResourceView {
  const void* data;
  std::size_t size;
};

// Handle of the library (or executable) that this call is linked into.
ModuleHandle currentModule();

// Resource `id` of `type` in `module`. Type names compare without regard to ASCII case, as
// resource type names always have. Answers nothing for a null or foreign module, an unknown type
// or id, or a null type.
std::optional<ResourceView> findResource(ModuleHandle module, unsigned id, const char* type);

namespace detail {

// One embedded file, as the generated table of a library lists it.
struct EmbeddedResource {
  const char* type;
  unsigned id;
  const unsigned char* data;
  std::size_t size;
};

struct ResourceTable {
  const EmbeddedResource* entries;
  std::size_t count;
};

// The table of the library being linked. The generated code of a library with resources defines
// it; every other library gets an empty weak default. Hidden, so it never binds across libraries.
extern __attribute__((visibility("hidden"))) ResourceTable embeddedResources;

}  // namespace detail
}  // namespace platform
