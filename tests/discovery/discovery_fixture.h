#pragma once
// Loads copies of the recording test discovery plugin into the manager and collects what reached
// them and what their searches answered.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devhost/plugin_man.h"
#include "tests/discovery/test_discovery_control.h"

namespace disc_test {

namespace fs = std::filesystem;

inline std::string variantPath(const std::string& variant) {
  return std::string(DEVHOST_TEST_PLUGIN_DIR) + "/" + variant + "/" + variant + ".so";
}

inline bool isLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// Every call that reached any of the loaded plugins, in arrival order.
class Recorder {
 public:
  static void record(void* context, const TestDiscCall* call) {
    auto* self = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->calls_.push_back(*call);
  }

  std::vector<TestDiscCall> calls(const std::string& entry, const std::string& plugin = "") const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TestDiscCall> out;
    for (const TestDiscCall& call : calls_) {
      if (entry == call.entry && (plugin.empty() || plugin == call.plugin)) out.push_back(call);
    }
    return out;
  }

  size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TestDiscCall> calls_;
};

// One callback call of a search.
struct Answer {
  void* user;
  unsigned localAddress;
  std::vector<DeviceDesc> records;
  std::thread::id thread;
};

struct Answers {
  std::mutex mutex;
  std::vector<Answer> received;

  static int DH_STDCALL onAnswer(DeviceDesc* records, unsigned count, void* user, unsigned localAddress) {
    auto* self = static_cast<Answers*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->received.push_back(
        Answer{user, localAddress, std::vector<DeviceDesc>(records, records + count), std::this_thread::get_id()});
    return 1;
  }

  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
};

// A plugin library as the test reaches it, valid while the manager holds it.
struct LoadedPlugin {
  std::string path;
  TestDiscSetBehaviourFn setBehaviour = nullptr;
  TestDiscFlushFn flush = nullptr;
  TestDiscPendingFn pending = nullptr;

  void behave(int32_t blink, int32_t netCfg, int32_t identity, uint32_t records = 1) const {
    const TestDiscBehaviour behaviour{blink, netCfg, identity, records};
    setBehaviour(&behaviour);
  }
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/devhost-discovery-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    scratch_ = pattern;
    manager_ = DevHost::PluginMan::get_instance();
  }

  void TearDown() override {
    freeManager();
    std::error_code ignored;
    fs::remove_all(scratch_, ignored);
  }

  void freeManager() {
    if (manager_ == nullptr) return;
    DevHost::PluginMan::free_instance();
    manager_ = nullptr;
  }

  // Copies a build of the plugin to <scratch>/<folder>/<name>.so, where it reports `name` (the
  // full variant), loads it and installs the recorder.
  LoadedPlugin load(const std::string& name, const std::string& variant = "disc_full", const std::string& folder = "") {
    LoadedPlugin plugin;
    const fs::path dir = folder.empty() ? fs::path(scratch_) : fs::path(scratch_) / folder;
    fs::create_directories(dir);
    plugin.path = (dir / (name + ".so")).string();
    fs::copy_file(variantPath(variant), plugin.path, fs::copy_options::overwrite_existing);
    EXPECT_TRUE(manager_->loadPlugin(plugin.path.c_str(), kLoadDiscoveryPlugins)) << plugin.path;
    attach(plugin);
    return plugin;
  }

  // Looks the control entry points up in the loaded library and installs the recorder.
  void attach(LoadedPlugin& plugin) {
    void* handle = ::dlopen(plugin.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr) << plugin.path;
    auto setRecorder = reinterpret_cast<TestDiscSetRecorderFn>(::dlsym(handle, "TestDiscSetRecorder"));
    plugin.setBehaviour = reinterpret_cast<TestDiscSetBehaviourFn>(::dlsym(handle, "TestDiscSetBehaviour"));
    plugin.flush = reinterpret_cast<TestDiscFlushFn>(::dlsym(handle, "TestDiscFlush"));
    plugin.pending = reinterpret_cast<TestDiscPendingFn>(::dlsym(handle, "TestDiscPending"));
    ::dlclose(handle);  // the manager's reference keeps it loaded
    ASSERT_NE(setRecorder, nullptr);
    setRecorder(&Recorder::record, &recorder_);
  }

  std::string scratch_;
  DevHost::PluginMan* manager_ = nullptr;
  Recorder recorder_;
};

}  // namespace disc_test
