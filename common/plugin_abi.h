#pragma once
// What every plugin library and the manager agree on: the plugin types, the load flags, the
// common entry points and the two protocol callbacks handed to every plugin.
#include <cstdint>

#include "platform/calling_convention.h"

enum PluginType : uint8_t {
  kProtocolPlugin = 10,
  kCameraPlugin = 20,
  kDiscoveryPlugin = 30,
};

// Bits of the flags given to loadAllPlugin / loadPlugin.
enum PluginLoadFlag : int {
  kLoadCameraPlugins = 1,
  kLoadProtocolPlugins = 2,
  kLoadDiscoveryPlugins = 4,
};

// The only engine version the manager admits.
constexpr int kPluginEngineVersion = 8;

struct ProtocolFunctionTable;  // common/protocol_abi.h

// Callbacks the manager hands to every plugin through SetProtInt.
using AcquireProtocolFn = ProtocolFunctionTable*(DH_STDCALL*)(void* context, const char* protocolName);
using ReleaseProtocolFn = void(DH_STDCALL*)(void* context, const char* protocolName);

// Common entry points of every plugin library.
using GetEngineVersionFn = int(DH_CDECL*)();
using RegisterPluginFn = void(DH_CDECL*)(uint8_t* type, uint8_t* count);
using SetProtIntFn = void(DH_CDECL*)(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release);
// GetProtocolName (protocol plugins) and GetDiscName (discovery plugins).
using GetPluginNameFn = void(DH_CDECL*)(char* buffer, int size);

// Size of the buffers the manager hands to the name entry points.
constexpr int kPluginNameBufferSize = 64;
