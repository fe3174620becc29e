#pragma once
// The binary interface between the manager and discovery plugins: the search callback the host
// passes in (handed to the plugin unchanged) and the entry points a discovery library exports.
//
// Addresses are the local IPv4 interface addresses (network byte order) the plugin is to work
// on, count of them. Entry points are cdecl; the callback crosses libraries and is stdcall.
#include <cstdint>

#include "common/device_records.h"
#include "common/plugin_abi.h"
#include "platform/calling_convention.h"

// Called by the plugin with count consecutive records, valid only during the call; user is the
// value given with the search, localAddress the host interface the answer arrived on.
using DiscoveryCallback = int(DH_STDCALL*)(DeviceDesc* records, unsigned count, void* user, unsigned localAddress);

// Exported names, in the order of the manager's table.
inline constexpr const char kDFindName[] = "DFind";
inline constexpr const char kDReleaseName[] = "DRelease";
inline constexpr const char kDUpdateNetCfgName[] = "DUpdateNetCfg";
inline constexpr const char kDSendBlinkName[] = "DSendBlink";
inline constexpr const char kDIdentityResponseServiceName[] = "DIdentityResponseService";
inline constexpr const char kGetDiscNameName[] = "GetDiscName";

// Starts a search; answers arrive through the callback, during the call or later from the
// plugin's own threads. targetIndex is the plugin's position in the manager's search.
using DFindFn = void(DH_CDECL*)(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
                                unsigned targetIndex, const uint32_t* addresses, unsigned count);
// Called once when the manager goes away, while the library is still loaded.
using DReleaseFn = void(DH_CDECL*)();
// The settings travel by value: all 229 bytes are copied into the call.
using DUpdateNetCfgFn = int32_t(DH_CDECL*)(const char* userName, const char* password, uint32_t oldAddress,
                                           const char* mac, const char* newMac, NetCfgDesc settings,
                                           const uint32_t* addresses, unsigned count);
using DSendBlinkFn = int32_t(DH_CDECL*)(const char* mac, const uint32_t* addresses, unsigned count);
// enable 1 starts answering discovery requests in the record's name, 0 stops it; the plugin
// copies the record.
using DIdentityResponseServiceFn = int32_t(DH_CDECL*)(const DeviceDesc* desc, const uint32_t* addresses,
                                                      unsigned count, int32_t enable);
// Writes the plugin's name, zero-terminated, into a buffer of size bytes (the manager gives 64).
using GetDiscNameFn = GetPluginNameFn;
