#pragma once
// Loads one build of the recording test camera plugin and reaches its control entry points.
#include <dlfcn.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/camera_adapter/test_camera_control.h"

namespace testcam {

inline std::string pluginPath(const std::string& variant) {
  return std::string(TEST_PLUGIN_DIR) + "/" + variant + "/testcam.so";
}

// One argument as the plugin records it.
template <class T>
uint64_t word(T value) {
  if constexpr (std::is_pointer_v<T>) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
  }
}

struct Call {
  std::string name;
  std::vector<uint64_t> args;
};

class Library {
 public:
  explicit Library(const std::string& variant) {
    module_ = ::dlopen(pluginPath(variant).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) return;
    reset_ = reinterpret_cast<TestCamResetFn>(::dlsym(module_, "TestCamReset"));
    setResult_ = reinterpret_cast<TestCamSetResultFn>(::dlsym(module_, "TestCamSetResult"));
    setRecording_ = reinterpret_cast<TestCamSetRecordingFn>(::dlsym(module_, "TestCamSetRecording"));
    setFill_ = reinterpret_cast<TestCamSetFillFn>(::dlsym(module_, "TestCamSetFill"));
    callCount_ = reinterpret_cast<TestCamCallCountFn>(::dlsym(module_, "TestCamCallCount"));
    getCall_ = reinterpret_cast<TestCamGetCallFn>(::dlsym(module_, "TestCamGetCall"));
    liveDevices_ = reinterpret_cast<TestCamLiveDevicesFn>(::dlsym(module_, "TestCamLiveDevices"));
    reset_();
  }
  ~Library() {
    if (module_ != nullptr) ::dlclose(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  void* module() const { return module_; }
  void* symbol(const char* name) const { return ::dlsym(module_, name); }
  void reset() const { reset_(); }
  void setResult(const char* name, int64_t value) const { setResult_(name, value); }
  void setRecording(bool on) const { setRecording_(on ? 1 : 0); }
  void setFill(TestCamFill mode) const { setFill_(mode); }
  int32_t liveDevices() const { return liveDevices_(); }
  void dropDevices() const { reinterpret_cast<TestCamDropDevicesFn>(symbol("TestCamDropDevices"))(); }

  std::vector<Call> calls() const {
    std::vector<Call> out;
    TestCamCall raw{};
    for (int32_t i = 0; getCall_(i, &raw) != 0; ++i) {
      out.push_back(Call{raw.name, std::vector<uint64_t>(raw.args, raw.args + raw.argc)});
    }
    return out;
  }

 private:
  void* module_ = nullptr;
  TestCamResetFn reset_ = nullptr;
  TestCamSetResultFn setResult_ = nullptr;
  TestCamSetRecordingFn setRecording_ = nullptr;
  TestCamSetFillFn setFill_ = nullptr;
  TestCamCallCountFn callCount_ = nullptr;
  TestCamGetCallFn getCall_ = nullptr;
  TestCamLiveDevicesFn liveDevices_ = nullptr;
};

}  // namespace testcam
