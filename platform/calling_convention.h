#pragma once
// Calling conventions and symbol export. On x86-64 Linux there is one calling convention, so the
// Windows conventions the plugin interface names are empty; they stay in the declarations so the
// interface reads the same on every platform.
#if defined(_WIN32) && !defined(_WIN64)
#define DH_STDCALL __stdcall
#define DH_CDECL __cdecl
#else
#define DH_STDCALL
#define DH_CDECL
#endif

#if defined(_WIN32)
#define DH_EXPORT __declspec(dllexport)
#else
#define DH_EXPORT __attribute__((visibility("default")))
#endif

// Flat entry points are exported by their plain, undecorated names.
#define DH_ENTRY extern "C" DH_EXPORT

// Members of an exported class that only the library itself calls stay out of the export table.
#if defined(_WIN32)
#define DH_INTERNAL
#else
#define DH_INTERNAL __attribute__((visibility("hidden")))
#endif
