#pragma once
// Control and inspection entry points of the recording test camera plugin. A test looks them up
// in the loaded plugin by name; they are not part of the camera interface.
#include <cstdint>

struct TestCamCall {
  char name[48];  // the name the entry point is exported under, e.g. "GetId" or "GetId_1"
  int32_t argc;
  // Every argument as one 64-bit word: integers sign-extended, pointers by address.
  uint64_t args[12];
};

// How GetVideoChannelName and GetDeviceInformation fill their buffers.
enum TestCamFill : int32_t {
  kTestCamFillTexts = 0,        // terminated texts on result 0, a scribble otherwise
  kTestCamFillUnterminated = 1,  // every buffer filled to its end without a terminator
};

using TestCamResetFn = void (*)();
// The result every later call of that exported name answers (numeric entry points). For a
// "createDevice_<n>" name: 0 answers a null handle, -1 throws.
using TestCamSetResultFn = void (*)(const char* name, int64_t value);
using TestCamSetRecordingFn = void (*)(int32_t on);
using TestCamSetFillFn = void (*)(int32_t mode);
using TestCamCallCountFn = int32_t (*)();
using TestCamGetCallFn = int32_t (*)(int32_t index, TestCamCall* out);
// Devices created and not yet quit.
using TestCamLiveDevicesFn = int32_t (*)();
// Deletes every device created and not quit.
using TestCamDropDevicesFn = void (*)();
// Called from SetProtInt with the number of SetProtInt calls before this one (0 for model 0's),
// so a test can act inside a registration once a model is registered. Null removes it.
using TestCamRegistrationHookFn = void (*)(int32_t setProtIntCall);
using TestCamSetRegistrationHookFn = void (*)(TestCamRegistrationHookFn hook);
