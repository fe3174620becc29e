#pragma once
// The binary interface between protocol plugins, the manager and camera plugins: the table of P
// entry points the manager binds by name and hands out through acquireProtocol, the entry-point
// types, and every callback a camera plugin passes to a protocol instance.
//
// Widths: handles, contexts, user values, texts and data are pointer-sized; every other argument
// and every result is a 32-bit integer. Callbacks crossing a library boundary are stdcall.
#include <cstddef>
#include <cstdint>

#include "common/plugin_abi.h"
#include "platform/calling_convention.h"

struct VideoFrameInfo;  // common/media_records.h

// Positions of the table. The camera plugin indexes the table by these numbers, so the order is
// fixed between libraries. 19 and 25 carry no entry point and are always null.
enum ProtocolSlot : int {
  kSlotPCreateProtocol = 0,
  kSlotPIsKeyFrame = 1,
  kSlotPGetName = 2,
  kSlotPGetIP = 3,
  kSlotPGetPort = 4,
  kSlotPGetUser = 5,
  kSlotPConnect = 6,
  kSlotPSetToDisconnect = 7,
  kSlotPDisconnect = 8,
  kSlotPForceKeyFrame = 9,
  kSlotPQuit = 10,
  kSlotPSetVideoClbk = 11,
  kSlotPSetAudioClbk = 12,
  kSlotPSetDisconnClbk = 13,
  kSlotPSetDomeDataClbk = 14,
  kSlotPSetAliveClbk = 15,
  kSlotPSetAlarmClbk = 16,
  kSlotPSetAuxClbk = 17,
  kSlotPSetConfigChangedClbk = 18,
  kSlotUnnamed19 = 19,
  kSlotPSetMetaDataClbk = 20,
  kSlotPIsConnected = 21,
  kSlotPSendMsg = 22,
  kSlotPRequAlarmAuxStat = 23,
  kSlotPSetAuxValue = 24,
  kSlotUnnamed25 = 25,
};

constexpr int kProtocolTableSlots = 26;

// Exported name of each slot; null where the slot has no name.
inline constexpr const char* kProtocolSlotNames[kProtocolTableSlots] = {
    "PCreateProtocol",  "PIsKeyFrame",      "PGetName",          "PGetIP",
    "PGetPort",         "PGetUser",         "PConnect",          "PSetToDisconnect",
    "PDisconnect",      "PForceKeyFrame",   "PQuit",             "PSetVideoClbk",
    "PSetAudioClbk",    "PSetDisconnClbk",  "PSetDomeDataClbk",  "PSetAliveClbk",
    "PSetAlarmClbk",    "PSetAuxClbk",      "PSetConfigChangedClbk",
    nullptr,            "PSetMetaDataClbk", "PIsConnected",      "PSendMsg",
    "PRequAlarmAuxStat", "PSetAuxValue",    nullptr,
};

// Entry-point addresses, one per slot, null when the library does not export the name.
struct ProtocolFunctionTable {
  void* slots[kProtocolTableSlots];
};
static_assert(sizeof(ProtocolFunctionTable) == kProtocolTableSlots * sizeof(void*),
              "the table is exactly 26 addresses");
static_assert(offsetof(ProtocolFunctionTable, slots) == 0, "slot 0 starts the table");

// Fills every named slot with lookup(name) and leaves 19 and 25 null. lookup answers the
// address exported under a name, or null.
template <class Lookup>
inline void bindProtocolTable(ProtocolFunctionTable& table, Lookup&& lookup) {
  for (int i = 0; i < kProtocolTableSlots; ++i) {
    table.slots[i] = kProtocolSlotNames[i] != nullptr ? lookup(kProtocolSlotNames[i]) : nullptr;
  }
}

// The address in a slot as the entry-point type the caller expects (null stays null).
template <class Fn>
inline Fn protocolSlot(const ProtocolFunctionTable& table, ProtocolSlot slot) {
  return reinterpret_cast<Fn>(table.slots[slot]);
}

// Instance handle answered by PCreateProtocol and passed first to every other P entry point.
using ProtocolHandle = void*;

// ---- Callbacks a camera plugin hands to a protocol instance (stdcall, callee cleans up) ----
// "camera" is the user value given with the registration; every callback answers 1 unless noted.

// Frame callback given to PCreateProtocol: one complete frame; answers 0 when it dropped it.
using ProtocolFrameCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, int32_t streamIndex,
                                                   int32_t isMetadata, void* camera, int32_t codec);
// Video frame with the protocol's own frame record; a3 and a6 are the protocol's values.
using ProtocolVideoCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, int32_t a3,
                                                   uint32_t timeLow, uint32_t timeHigh, int32_t a6,
                                                   VideoFrameInfo* info, int32_t streamIndex, void* camera);
using ProtocolAudioCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, int32_t a3, int32_t a4,
                                                   int32_t a5, int32_t audioType, int32_t value, int32_t flag,
                                                   const uint8_t* extraData, int32_t extraLength, void* camera);
// The disconnect registration's signature is the protocol plugin's; the camera never passes one.
using ProtocolDisconnCallback = int32_t(DH_STDCALL*)(int32_t reason, void* user);
using ProtocolDomeDataCallback = int32_t(DH_STDCALL*)(intptr_t value, void* camera);
using ProtocolAliveCallback = int32_t(DH_STDCALL*)(intptr_t value);
// add: low byte non-zero announces the alarm input, zero removes it.
using ProtocolAlarmCallback = int32_t(DH_STDCALL*)(int32_t id, int32_t add, const char* name, int32_t state,
                                                   int32_t type, void* camera);
using ProtocolAlarmStateCallback = int32_t(DH_STDCALL*)(int32_t state, int32_t id, int32_t a3, int32_t a4,
                                                        int32_t a5, void* camera);
using ProtocolAuxCallback = int32_t(DH_STDCALL*)(int32_t id, int32_t add, const char* name, int32_t state,
                                                 void* camera);
using ProtocolAuxStateCallback = int32_t(DH_STDCALL*)(int32_t state, int32_t id, void* camera);
// Answers the camera's metadata handling result.
using ProtocolMetadataCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, uint32_t timeLow,
                                                      uint32_t timeHigh, int32_t a5, int32_t a6, void* camera);
// The camera comes first here.
using ProtocolConfigChangedCallback = int32_t(DH_STDCALL*)(void* camera, const char* value);

// ---- P entry points (cdecl), in slot order ----
using PCreateProtocolFn = ProtocolHandle(DH_CDECL*)(uint32_t address, int32_t options, const char* user,
                                                    const char* password, const char* url, uint32_t port,
                                                    int32_t reserved, ProtocolFrameCallback callback,
                                                    int32_t index, void* userValue);
using PIsKeyFrameFn = int32_t(DH_CDECL*)(ProtocolHandle, const uint8_t* data, int32_t length, int32_t codec);
using PGetNameFn = const char*(DH_CDECL*)(ProtocolHandle);
using PGetIPFn = uint32_t(DH_CDECL*)(ProtocolHandle);
using PGetPortFn = int32_t(DH_CDECL*)(ProtocolHandle);
using PGetUserFn = const char*(DH_CDECL*)(ProtocolHandle);
// PConnect, PSetToDisconnect, PDisconnect, PForceKeyFrame, PQuit, PIsConnected, PRequAlarmAuxStat.
using PHandleOnlyFn = int32_t(DH_CDECL*)(ProtocolHandle);
using PSetVideoClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolVideoCallback, void* user);
using PSetAudioClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolAudioCallback, void* user);
using PSetDisconnClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolDisconnCallback, void* user);
using PSetDomeDataClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolDomeDataCallback, void* user);
using PSetAliveClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolAliveCallback, void* user);
using PSetAlarmClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolAlarmCallback, ProtocolAlarmStateCallback,
                                           void* user);
using PSetAuxClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolAuxCallback, ProtocolAuxStateCallback, void* user);
using PSetConfigChangedClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolConfigChangedCallback, void* user);
// Position 19: no name is bound there; the wrapper still forwards two values to it.
using PSlot19Fn = int32_t(DH_CDECL*)(ProtocolHandle, int32_t a, int32_t b);
using PSetMetaDataClbkFn = int32_t(DH_CDECL*)(ProtocolHandle, ProtocolMetadataCallback, void* user);
using PSendMsgFn = int32_t(DH_CDECL*)(ProtocolHandle, int32_t a, int32_t b);
using PSetAuxValueFn = int32_t(DH_CDECL*)(ProtocolHandle, int32_t a, int32_t b);
