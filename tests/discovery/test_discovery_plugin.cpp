// The recording test discovery plugin, built once per case from this source (see CMakeLists.txt).
// It reports the name given by TD_NAME, or else its own file name without ".so", so copies of one
// build under different file names are distinct plugins. Every D entry point hands its arguments
// to the recorder the test installed; TD_OMIT_<entry point> leaves that export out. DFind queues
// its answers, which the plugin's own thread delivers when the test flushes them, so answers
// always arrive after DFind has returned.
#include <dlfcn.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/device_records.h"
#include "common/discovery_abi.h"
#include "common/plugin_abi.h"
#include "tests/discovery/test_discovery_control.h"

namespace {

template <size_t N>
void copyText(char (&field)[N], const char* text) {
  std::snprintf(field, N, "%s", text != nullptr ? text : "");
}

std::string ownName() {
#ifdef TD_NAME
  return TD_NAME;
#else
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ownName), &info) == 0 || info.dli_fname == nullptr) return "";
  std::string name = info.dli_fname;
  const size_t slash = name.rfind('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) name.erase(name.size() - 3);
  return name;
#endif
}

const std::string& pluginName() {
  static const std::string name = ownName();
  return name;
}

std::mutex g_recorderMutex;
TestDiscRecordFn g_record = nullptr;
void* g_recordContext = nullptr;
TestDiscBehaviour g_behaviour{0, 0, 0, 1};

[[maybe_unused]] TestDiscBehaviour behaviour() {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  return g_behaviour;
}

// A zeroed call record naming this plugin and the entry point.
struct CallRecord {
  TestDiscCall call;
  explicit CallRecord(const char* entry) {
    std::memset(&call, 0, sizeof call);
    copyText(call.plugin, pluginName().c_str());
    copyText(call.entry, entry);
  }
  void addresses(const uint32_t* addresses, unsigned count) {
    call.addresses = addresses;
    call.count = count;
    for (unsigned i = 0; addresses != nullptr && i < count && i < 4; ++i) call.addressValues[i] = addresses[i];
  }
  void send() {
    std::lock_guard<std::mutex> lock(g_recorderMutex);
    if (g_record != nullptr) g_record(g_recordContext, &call);
  }
};

// Answers of one search, waiting for a flush.
struct Job {
  DiscoveryCallback callback;
  void* user;
  std::vector<uint32_t> addresses;
  uint32_t records;
};

class Worker {
 public:
  ~Worker() { stop(); }

  void queue(Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !stopped_) thread_ = std::thread([this] { run(); });
    queued_.push_back(std::move(job));
  }

  uint32_t flush() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) return 0;
    const uint32_t before = calls_;
    for (Job& job : queued_) toRun_.push_back(std::move(job));
    queued_.clear();
    wake_.notify_all();
    done_.wait(lock, [this] { return toRun_.empty() && !busy_; });
    return calls_ - before;
  }

  uint32_t pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(queued_.size());
  }

  // The thread must be gone before the library is.
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopped_ || !toRun_.empty(); });
      if (toRun_.empty()) return;
      Job job = std::move(toRun_.front());
      toRun_.pop_front();
      busy_ = true;
      lock.unlock();
      const uint32_t made = deliver(job);
      lock.lock();
      calls_ += made;
      busy_ = false;
      done_.notify_all();
    }
  }

  static uint32_t deliver(const Job& job) {
    if (job.records == 0 || job.callback == nullptr) return 0;
    uint32_t made = 0;
    for (uint32_t address : job.addresses) {
      std::vector<DeviceDesc> records(job.records);
      for (uint32_t i = 0; i < job.records; ++i) {
        DeviceDesc& desc = records[i];
        initDeviceDesc(desc);
        copyText(desc.VendorName, "TestVendor");
        copyText(desc.ModelName, pluginName().c_str());
        copyText(desc.SerialNumber, (pluginName() + "-" + std::to_string(i)).c_str());
        copyText(desc.DiscoveryProtocol, pluginName().c_str());
        desc.ifaceCount = 1;
        copyText(desc.ifaces[0].addrs[0].IP, ("10.0.0." + std::to_string(i + 1) + "/24").c_str());
        desc.ifaces[0].addrs[0].addrKind = kAddrKindIpv4;
      }
      job.callback(records.data(), job.records, job.user, address);
      ++made;
    }
    return made;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<Job> queued_;
  std::deque<Job> toRun_;
  std::thread thread_;
  uint32_t calls_ = 0;
  bool busy_ = false;
  bool stopped_ = false;
};

Worker g_worker;

}  // namespace

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  *type = kDiscoveryPlugin;
  *count = 1;
}

DH_ENTRY void DH_CDECL SetProtInt(void*, AcquireProtocolFn, ReleaseProtocolFn) {}

DH_ENTRY void DH_CDECL GetDiscName(char* buffer, int size) {
  if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", pluginName().c_str());
}

#ifndef TD_OMIT_DFind
DH_ENTRY void DH_CDECL DFind(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
                             unsigned targetIndex, const uint32_t* addresses, unsigned count) {
  CallRecord record("DFind");
  copyText(record.call.text1, text1);
  copyText(record.call.text2, text2);
  record.call.text1Null = text1 == nullptr;
  record.call.text2Null = text2 == nullptr;
  record.call.callback = callback;
  record.call.user = user;
  record.call.targetIndex = targetIndex;
  record.addresses(addresses, count);
  record.send();
  Job job{callback, user, {}, behaviour().records};
  if (addresses != nullptr) job.addresses.assign(addresses, addresses + count);
  g_worker.queue(std::move(job));
}
#endif

#ifndef TD_OMIT_DSendBlink
DH_ENTRY int32_t DH_CDECL DSendBlink(const char* mac, const uint32_t* addresses, unsigned count) {
  CallRecord record("DSendBlink");
  copyText(record.call.text1, mac);
  record.addresses(addresses, count);
  record.send();
  return behaviour().blinkResult;
}
#endif

#ifndef TD_OMIT_DUpdateNetCfg
DH_ENTRY int32_t DH_CDECL DUpdateNetCfg(const char* userName, const char* password, uint32_t oldAddress,
                                        const char* mac, const char* newMac, NetCfgDesc settings,
                                        const uint32_t* addresses, unsigned count) {
  CallRecord record("DUpdateNetCfg");
  copyText(record.call.userName, userName);
  copyText(record.call.password, password);
  record.call.oldAddress = oldAddress;
  copyText(record.call.text1, mac);
  copyText(record.call.text2, newMac);
  record.call.settings = settings;
  record.addresses(addresses, count);
  record.send();
  return behaviour().netCfgResult;
}
#endif

#ifndef TD_OMIT_DIdentityResponseService
DH_ENTRY int32_t DH_CDECL DIdentityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count,
                                                   int32_t enable) {
  CallRecord record("DIdentityResponseService");
  record.call.desc = desc;
  if (desc != nullptr) record.call.descCopy = *desc;
  record.call.enable = enable;
  record.addresses(addresses, count);
  record.send();
  return behaviour().identityResult;
}
#endif

#ifndef TD_OMIT_DRelease
DH_ENTRY void DH_CDECL DRelease() {
  g_worker.stop();
  CallRecord("DRelease").send();
}
#endif

// ---- control ----

DH_ENTRY void TestDiscSetRecorder(TestDiscRecordFn record, void* context) {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  g_record = record;
  g_recordContext = context;
}

DH_ENTRY void TestDiscSetBehaviour(const TestDiscBehaviour* behaviour) {
  std::lock_guard<std::mutex> lock(g_recorderMutex);
  g_behaviour = *behaviour;
}

DH_ENTRY uint32_t TestDiscFlush() { return g_worker.flush(); }

DH_ENTRY uint32_t TestDiscPending() { return g_worker.pending(); }
