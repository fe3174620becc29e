#pragma once
// Control entry points of the recording test discovery plugin. A test looks them up by name in
// the loaded library; they are not part of the discovery interface.
#include <cstdint>

#include "common/device_records.h"
#include "common/discovery_abi.h"

// One call that reached a D entry point (or DRelease), with its arguments copied.
struct TestDiscCall {
  char plugin[64];  // the name the plugin reports
  char entry[32];   // "DFind", "DSendBlink", "DUpdateNetCfg", "DIdentityResponseService", "DRelease"
  char text1[64];   // DFind's texts; DSendBlink's and DUpdateNetCfg's MAC text
  char text2[64];   // DUpdateNetCfg's new MAC text
  char userName[64];
  char password[64];
  bool text1Null;
  bool text2Null;
  DiscoveryCallback callback;
  void* user;
  uint32_t targetIndex;
  uint32_t oldAddress;
  const uint32_t* addresses;
  uint32_t addressValues[4];  // the first listed addresses
  uint32_t count;
  int32_t enable;
  const DeviceDesc* desc;
  DeviceDesc descCopy;
  NetCfgDesc settings;
};

// Receives every call; context is the value given with the recorder.
using TestDiscRecordFn = void (*)(void* context, const TestDiscCall* call);

// What the plugin answers. Each search delivers `records` records per listed address, from the
// plugin's own thread, only when the test flushes them.
struct TestDiscBehaviour {
  int32_t blinkResult;
  int32_t netCfgResult;
  int32_t identityResult;
  uint32_t records;
};

using TestDiscSetRecorderFn = void (*)(TestDiscRecordFn record, void* context);
using TestDiscSetBehaviourFn = void (*)(const TestDiscBehaviour* behaviour);
// Delivers every search answer queued so far and returns when the callbacks have run; answers
// how many callback calls were made.
using TestDiscFlushFn = uint32_t (*)();
// Searches whose answers are still queued.
using TestDiscPendingFn = uint32_t (*)();
