#pragma once
// Control interface of the test protocol plugin, reached through its extra entry point
// "TestProtoControl". The plugin records every call it receives and, on request, delivers media
// and events through the callbacks it was given, on the instance's own thread.
#include <cstdint>

#include "common/media_records.h"
#include "common/protocol_abi.h"
#include "platform/calling_convention.h"

enum TestProtoDeliveryKind : int32_t {
  kTestDeliverFrame = 1,      // frame callback of PCreateProtocol: data, length, isMetadata = ints[0], codec = ints[1]
  kTestDeliverVideo,          // video callback: data, length, a3 = ints[0], timeLow = ints[1], timeHigh = ints[2],
                              // a6 = ints[3], the record below
  kTestDeliverAudio,          // audio callback: data, length, a3..a5 = ints[0..2], audioType = ints[3],
                              // value = ints[4], flag = ints[5], extra, extraLength
  kTestDeliverAlarm,          // alarm callback: id = ints[0], add = ints[1], text, state = ints[2], type = ints[3]
  kTestDeliverAlarmState,     // alarm state callback: state = ints[0], id = ints[1], a3..a5 = ints[2..4]
  kTestDeliverAux,            // aux callback: id = ints[0], add = ints[1], text, state = ints[2]
  kTestDeliverAuxState,       // aux state callback: state = ints[0], id = ints[1]
  kTestDeliverDomeData,       // dome data callback: value = ints[0]
  kTestDeliverAlive,          // alive callback: value = ints[0]
  kTestDeliverMetadata,       // metadata callback: data, length, timeLow, timeHigh, a5, a6 = ints[0..3]
  kTestDeliverConfigChanged,  // configuration callback: text
};


// One delivery request; data, text and extra are copied when the request is queued.
struct TestProtoDelivery {
  int32_t kind = 0;
  int32_t count = 1;  // how many times to deliver it
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t ints[8] = {};
  const char* text = nullptr;
  const uint8_t* extra = nullptr;
  int32_t extraLength = 0;
  VideoFrameInfo record = freshVideoFrameInfo();
};

// Result recorded for a delivery whose callback was not set.
constexpr int32_t kTestNoCallback = -1000;

struct TestProtoApi {
  // Every call received, one line each, "\n"-terminated; copies what fits (NUL-terminated) and
  // answers the full length.
  int32_t (*callLog)(char* buffer, int32_t size);
  void (*clearLog)();
  // Instances created and not yet quit.
  int32_t (*liveInstances)();
  // The handle of the instance created n-th (from 1); null once it has quit.
  ProtocolHandle (*instance)(int32_t n);
  // What the named entry point answers from now on (PConnect, PIsConnected, PSendMsg, ...).
  void (*setResult)(const char* entry, int32_t result);
  // Queues a delivery on the instance's thread: 0 queued, 1 no such live instance.
  int32_t (*deliver)(ProtocolHandle instance, const TestProtoDelivery* delivery);
  // Waits until the instance's queue is empty and its thread idle: 0, or 1 on time-out.
  int32_t (*waitIdle)(ProtocolHandle instance, int32_t timeoutMs);
  // What the callbacks answered, in delivery order; answers how many there are.
  int32_t (*callbackResults)(ProtocolHandle instance, int32_t* out, int32_t max);
  // The acquire/release callbacks handed over with SetProtInt, called as a camera plugin would;
  // null / nothing when SetProtInt has not run.
  ProtocolFunctionTable* (*acquire)(const char* protocolName);
  void (*release)(const char* protocolName);
};

using TestProtoControlFn = const TestProtoApi*(DH_CDECL*)();
inline constexpr const char* kTestProtoControlEntry = "TestProtoControl";
