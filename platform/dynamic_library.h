#pragma once
#include <string>

namespace platform {

// Handle of a loaded library; null means none. Pointer-sized so it can travel in records and
// entry-point arguments unchanged.
using ModuleHandle = void*;

// Loads a library by path, taken as the system's bytes unchanged, with every symbol resolved now
// and kept private to it. Null when it cannot be loaded (also for the empty path).
ModuleHandle loadLibrary(const std::string& systemPath);

// Address of a name the library itself exports; null when it does not (also when only a library
// it depends on exports that name).
void* findSymbol(ModuleHandle module, const char* name);

// Gives back one reference taken by loadLibrary; the library goes away with its last reference.
void freeLibrary(ModuleHandle module);

// Keeps the library loaded for the rest of the process, whatever references are given back.
// For code of a library that something still points into.
void pinLibrary(ModuleHandle module);

// Typed lookup of an entry point.
template <typename Fn>
Fn findEntry(ModuleHandle module, const char* name) {
  return reinterpret_cast<Fn>(findSymbol(module, name));
}

}  // namespace platform
