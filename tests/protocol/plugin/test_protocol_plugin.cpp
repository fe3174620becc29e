// A protocol plugin for tests: records every call and delivers what the test asks for through the
// callbacks it was given, on a thread per instance. Built several times with different protocol
// names (TESTPROTO_NAME) and with chosen entry points left out (TESTPROTO_OMIT_<entry>).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/plugin_abi.h"
#include "common/protocol_abi.h"
#include "tests/protocol/test_protocol_control.h"

#ifndef TESTPROTO_NAME
#define TESTPROTO_NAME "TestProto"
#endif

namespace {

struct Job {
  TestProtoDelivery request;
  std::vector<uint8_t> data;
  std::vector<uint8_t> extra;
  std::string text;
};

struct Instance {
  int32_t id = 0;
  uint32_t address = 0;
  uint32_t port = 0;
  std::string user;
  ProtocolFrameCallback frame = nullptr;
  int32_t index = 0;
  void* frameUser = nullptr;
  std::atomic<bool> connected{false};

  std::mutex mutex;  // guards everything below
  std::condition_variable wake;
  std::condition_variable idle;
  std::deque<Job> jobs;
  bool busy = false;
  bool stopping = false;
  std::vector<int32_t> results;
  ProtocolVideoCallback video = nullptr;
  void* videoUser = nullptr;
  ProtocolAudioCallback audio = nullptr;
  void* audioUser = nullptr;
  ProtocolDomeDataCallback dome = nullptr;
  void* domeUser = nullptr;
  ProtocolAliveCallback alive = nullptr;
  ProtocolAlarmCallback alarm = nullptr;
  ProtocolAlarmStateCallback alarmState = nullptr;
  void* alarmUser = nullptr;
  ProtocolAuxCallback aux = nullptr;
  ProtocolAuxStateCallback auxState = nullptr;
  void* auxUser = nullptr;
  ProtocolMetadataCallback metadata = nullptr;
  void* metadataUser = nullptr;
  ProtocolConfigChangedCallback config = nullptr;
  void* configUser = nullptr;

  std::thread thread;
};

struct State {
  std::mutex mutex;
  std::string log;
  std::map<std::string, int32_t> results;
  std::map<int32_t, std::unique_ptr<Instance>> live;  // by id
  int32_t created = 0;
  void* context = nullptr;
  AcquireProtocolFn acquire = nullptr;
  ReleaseProtocolFn release = nullptr;

  // Instances a test left behind still stop their threads before the library goes away.
  ~State() {
    for (auto& entry : live) {
      Instance& in = *entry.second;
      {
        std::lock_guard<std::mutex> lock(in.mutex);
        in.stopping = true;
        in.wake.notify_all();
      }
      if (in.thread.joinable()) in.thread.join();
    }
  }
};

State& state() {
  static State s;
  return s;
}

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(state().mutex);
  state().log += line;
  state().log += '\n';
}

int32_t resultOf(const char* entry, int32_t fallback) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().results.find(entry);
  return it != state().results.end() ? it->second : fallback;
}

Instance* find(ProtocolHandle handle) {
  std::lock_guard<std::mutex> lock(state().mutex);
  for (auto& entry : state().live) {
    if (entry.second.get() == handle) return entry.second.get();
  }
  return nullptr;
}

int32_t idOf(ProtocolHandle handle) {
  Instance* instance = find(handle);
  return instance != nullptr ? instance->id : 0;
}

const char* yesNo(const void* p) { return p != nullptr ? "yes" : "no"; }

int32_t runOne(Instance& in, const Job& job) {
  const TestProtoDelivery& r = job.request;
  const uint8_t* data = job.data.empty() ? r.data : job.data.data();
  const uint8_t* extra = job.extra.empty() ? nullptr : job.extra.data();
  const char* text = r.text != nullptr ? job.text.c_str() : nullptr;
  std::unique_lock<std::mutex> lock(in.mutex);
  switch (r.kind) {
    case kTestDeliverFrame: {
      auto fn = in.frame;
      lock.unlock();
      return fn ? fn(data, r.length, in.index, r.ints[0], in.frameUser, r.ints[1]) : kTestNoCallback;
    }
    case kTestDeliverVideo: {
      auto fn = in.video;
      void* user = in.videoUser;
      lock.unlock();
      VideoFrameInfo record = r.record;
      return fn ? fn(data, r.length, r.ints[0], static_cast<uint32_t>(r.ints[1]), static_cast<uint32_t>(r.ints[2]),
                     r.ints[3], &record, in.index, user)
                : kTestNoCallback;
    }
    case kTestDeliverAudio: {
      auto fn = in.audio;
      void* user = in.audioUser;
      lock.unlock();
      return fn ? fn(data, r.length, r.ints[0], r.ints[1], r.ints[2], r.ints[3], r.ints[4], r.ints[5], extra,
                     r.extraLength, user)
                : kTestNoCallback;
    }
    case kTestDeliverAlarm: {
      auto fn = in.alarm;
      void* user = in.alarmUser;
      lock.unlock();
      return fn ? fn(r.ints[0], r.ints[1], text, r.ints[2], r.ints[3], user) : kTestNoCallback;
    }
    case kTestDeliverAlarmState: {
      auto fn = in.alarmState;
      void* user = in.alarmUser;
      lock.unlock();
      return fn ? fn(r.ints[0], r.ints[1], r.ints[2], r.ints[3], r.ints[4], user) : kTestNoCallback;
    }
    case kTestDeliverAux: {
      auto fn = in.aux;
      void* user = in.auxUser;
      lock.unlock();
      return fn ? fn(r.ints[0], r.ints[1], text, r.ints[2], user) : kTestNoCallback;
    }
    case kTestDeliverAuxState: {
      auto fn = in.auxState;
      void* user = in.auxUser;
      lock.unlock();
      return fn ? fn(r.ints[0], r.ints[1], user) : kTestNoCallback;
    }
    case kTestDeliverDomeData: {
      auto fn = in.dome;
      void* user = in.domeUser;
      lock.unlock();
      return fn ? fn(r.ints[0], user) : kTestNoCallback;
    }
    case kTestDeliverAlive: {
      auto fn = in.alive;
      lock.unlock();
      return fn ? fn(r.ints[0]) : kTestNoCallback;
    }
    case kTestDeliverMetadata: {
      auto fn = in.metadata;
      void* user = in.metadataUser;
      lock.unlock();
      return fn ? fn(data, r.length, static_cast<uint32_t>(r.ints[0]), static_cast<uint32_t>(r.ints[1]), r.ints[2],
                     r.ints[3], user)
                : kTestNoCallback;
    }
    case kTestDeliverConfigChanged: {
      auto fn = in.config;
      void* user = in.configUser;
      lock.unlock();
      return fn ? fn(user, text) : kTestNoCallback;
    }
    default:
      return kTestNoCallback;
  }
}

[[maybe_unused]] void deliveryLoop(Instance* in) {
  std::unique_lock<std::mutex> lock(in->mutex);
  for (;;) {
    in->wake.wait(lock, [in] { return in->stopping || !in->jobs.empty(); });
    if (in->stopping) break;
    Job job = std::move(in->jobs.front());
    in->jobs.pop_front();
    in->busy = true;
    lock.unlock();
    std::vector<int32_t> answers;
    for (int32_t i = 0; i < job.request.count; ++i) answers.push_back(runOne(*in, job));
    lock.lock();
    in->results.insert(in->results.end(), answers.begin(), answers.end());
    in->busy = false;
    if (in->jobs.empty()) in->idle.notify_all();
  }
  in->busy = false;
  in->idle.notify_all();
}

// ---- control interface ----

int32_t ctlCallLog(char* buffer, int32_t size) {
  std::lock_guard<std::mutex> lock(state().mutex);
  const std::string& log = state().log;
  if (buffer != nullptr && size > 0) {
    size_t n = std::min(log.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, log.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(log.size());
}

void ctlClearLog() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().log.clear();
}

int32_t ctlLiveInstances() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return static_cast<int32_t>(state().live.size());
}

ProtocolHandle ctlInstance(int32_t n) {
  std::lock_guard<std::mutex> lock(state().mutex);
  auto it = state().live.find(n);
  return it != state().live.end() ? it->second.get() : nullptr;
}

void ctlSetResult(const char* entry, int32_t result) {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().results[entry] = result;
}

int32_t ctlDeliver(ProtocolHandle handle, const TestProtoDelivery* delivery) {
  Instance* in = find(handle);
  if (in == nullptr || delivery == nullptr) return 1;
  Job job;
  job.request = *delivery;
  if (delivery->data != nullptr && delivery->length > 0) job.data.assign(delivery->data, delivery->data + delivery->length);
  if (delivery->extra != nullptr && delivery->extraLength > 0) {
    job.extra.assign(delivery->extra, delivery->extra + delivery->extraLength);
  }
  if (delivery->text != nullptr) job.text = delivery->text;
  std::lock_guard<std::mutex> lock(in->mutex);
  in->jobs.push_back(std::move(job));
  in->wake.notify_one();
  return 0;
}

int32_t ctlWaitIdle(ProtocolHandle handle, int32_t timeoutMs) {
  Instance* in = find(handle);
  if (in == nullptr) return 1;
  std::unique_lock<std::mutex> lock(in->mutex);
  bool done = in->idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [in] { return in->jobs.empty() && !in->busy; });
  return done ? 0 : 1;
}

int32_t ctlCallbackResults(ProtocolHandle handle, int32_t* out, int32_t max) {
  Instance* in = find(handle);
  if (in == nullptr) return 0;
  std::lock_guard<std::mutex> lock(in->mutex);
  for (int32_t i = 0; i < max && i < static_cast<int32_t>(in->results.size()); ++i) out[i] = in->results[i];
  return static_cast<int32_t>(in->results.size());
}

ProtocolFunctionTable* ctlAcquire(const char* name) {
  State& s = state();
  return s.acquire != nullptr ? s.acquire(s.context, name) : nullptr;
}

void ctlRelease(const char* name) {
  State& s = state();
  if (s.release != nullptr) s.release(s.context, name);
}

const TestProtoApi kApi = {ctlCallLog,      ctlClearLog,        ctlLiveInstances, ctlInstance, ctlSetResult,
                           ctlDeliver,      ctlWaitIdle,        ctlCallbackResults, ctlAcquire, ctlRelease};

template <class Fn>
int32_t setCallback(ProtocolHandle handle, const char* entry, Fn Instance::*slot, Fn fn, void* Instance::*userSlot,
                    void* user) {
  record("%s #%d callback=%s user=%p", entry, idOf(handle), yesNo(reinterpret_cast<const void*>(fn)), user);
  if (Instance* in = find(handle)) {
    std::lock_guard<std::mutex> lock(in->mutex);
    in->*slot = fn;
    if (userSlot != nullptr) in->*userSlot = user;
  }
  return resultOf(entry, 0);
}

}  // namespace

// ---- common entry points ----

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  record("registerPlugin");
  *type = kProtocolPlugin;
  *count = 1;
}

#ifndef TESTPROTO_OMIT_SetProtInt
DH_ENTRY void DH_CDECL SetProtInt(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release) {
  record("SetProtInt");
  State& s = state();
  s.context = context;
  s.acquire = acquire;
  s.release = release;
}
#endif

#ifndef TESTPROTO_OMIT_GetProtocolName
DH_ENTRY void DH_CDECL GetProtocolName(char* buffer, int size) {
  record("GetProtocolName size=%d", size);
#ifndef TESTPROTO_NAME_WRITES_NOTHING
  std::snprintf(buffer, static_cast<size_t>(size), "%s", TESTPROTO_NAME);
#endif
}
#endif

DH_ENTRY const TestProtoApi* DH_CDECL TestProtoControl() { return &kApi; }

// ---- P entry points ----

#ifndef TESTPROTO_OMIT_PCreateProtocol
DH_ENTRY ProtocolHandle DH_CDECL PCreateProtocol(uint32_t address, int32_t options, const char* user,
                                                 const char* password, const char* url, uint32_t port,
                                                 int32_t reserved, ProtocolFrameCallback callback, int32_t index,
                                                 void* userValue) {
  auto in = std::make_unique<Instance>();
  in->address = address;
  in->port = port;
  in->user = user != nullptr ? user : "";
  in->frame = callback;
  in->index = index;
  in->frameUser = userValue;
  Instance* raw = in.get();
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    raw->id = ++state().created;
    state().live[raw->id] = std::move(in);
  }
  raw->thread = std::thread(deliveryLoop, raw);
  record("PCreateProtocol #%d address=%08x options=%d user=%s password=%s url=%s port=%u reserved=%d callback=%s "
         "index=%d userValue=%p",
         raw->id, address, options, user ? user : "(null)", password ? password : "(null)", url ? url : "(null)",
         port, reserved, yesNo(reinterpret_cast<const void*>(callback)), index, userValue);
  return raw;
}
#endif

#ifndef TESTPROTO_OMIT_PIsKeyFrame
DH_ENTRY int32_t DH_CDECL PIsKeyFrame(ProtocolHandle h, const uint8_t* data, int32_t length, int32_t codec) {
  record("PIsKeyFrame #%d data=%s length=%d codec=%d", idOf(h), yesNo(data), length, codec);
  return resultOf("PIsKeyFrame", 1);
}
#endif

#ifndef TESTPROTO_OMIT_PGetName
DH_ENTRY const char* DH_CDECL PGetName(ProtocolHandle h) {
  record("PGetName #%d", idOf(h));
  return TESTPROTO_NAME;
}
#endif

#ifndef TESTPROTO_OMIT_PGetIP
DH_ENTRY uint32_t DH_CDECL PGetIP(ProtocolHandle h) {
  record("PGetIP #%d", idOf(h));
  Instance* in = find(h);
  return in != nullptr ? in->address : 0;
}
#endif

#ifndef TESTPROTO_OMIT_PGetPort
DH_ENTRY int32_t DH_CDECL PGetPort(ProtocolHandle h) {
  record("PGetPort #%d", idOf(h));
  Instance* in = find(h);
  return in != nullptr ? static_cast<int32_t>(in->port) : 0;
}
#endif

#ifndef TESTPROTO_OMIT_PGetUser
DH_ENTRY const char* DH_CDECL PGetUser(ProtocolHandle h) {
  record("PGetUser #%d", idOf(h));
  Instance* in = find(h);
  return in != nullptr ? in->user.c_str() : nullptr;
}
#endif

#ifndef TESTPROTO_OMIT_PConnect
DH_ENTRY int32_t DH_CDECL PConnect(ProtocolHandle h) {
  record("PConnect #%d", idOf(h));
  int32_t r = resultOf("PConnect", 0);
  if (Instance* in = find(h)) in->connected = (r == 0 || r == 20);
  return r;
}
#endif

#ifndef TESTPROTO_OMIT_PSetToDisconnect
DH_ENTRY int32_t DH_CDECL PSetToDisconnect(ProtocolHandle h) {
  record("PSetToDisconnect #%d", idOf(h));
  return resultOf("PSetToDisconnect", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PDisconnect
DH_ENTRY int32_t DH_CDECL PDisconnect(ProtocolHandle h) {
  record("PDisconnect #%d", idOf(h));
  if (Instance* in = find(h)) in->connected = false;
  return resultOf("PDisconnect", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PForceKeyFrame
DH_ENTRY int32_t DH_CDECL PForceKeyFrame(ProtocolHandle h) {
  record("PForceKeyFrame #%d", idOf(h));
  return resultOf("PForceKeyFrame", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PQuit
DH_ENTRY int32_t DH_CDECL PQuit(ProtocolHandle h) {
  record("PQuit #%d", idOf(h));
  std::unique_ptr<Instance> in;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    for (auto it = state().live.begin(); it != state().live.end(); ++it) {
      if (it->second.get() == h) {
        in = std::move(it->second);
        state().live.erase(it);
        break;
      }
    }
  }
  if (in) {
    {
      std::lock_guard<std::mutex> lock(in->mutex);
      in->stopping = true;
      in->wake.notify_all();
    }
    if (in->thread.get_id() == std::this_thread::get_id()) {
      in->thread.detach();
      in.release();  // the delivery loop is still on its stack; leaking one test instance is harmless
    } else {
      in->thread.join();
    }
  }
  return resultOf("PQuit", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSetVideoClbk
DH_ENTRY int32_t DH_CDECL PSetVideoClbk(ProtocolHandle h, ProtocolVideoCallback fn, void* user) {
  return setCallback(h, "PSetVideoClbk", &Instance::video, fn, &Instance::videoUser, user);
}
#endif

#ifndef TESTPROTO_OMIT_PSetAudioClbk
DH_ENTRY int32_t DH_CDECL PSetAudioClbk(ProtocolHandle h, ProtocolAudioCallback fn, void* user) {
  return setCallback(h, "PSetAudioClbk", &Instance::audio, fn, &Instance::audioUser, user);
}
#endif

#ifndef TESTPROTO_OMIT_PSetDisconnClbk
DH_ENTRY int32_t DH_CDECL PSetDisconnClbk(ProtocolHandle h, ProtocolDisconnCallback fn, void* user) {
  record("PSetDisconnClbk #%d callback=%s user=%p", idOf(h), yesNo(reinterpret_cast<const void*>(fn)), user);
  return resultOf("PSetDisconnClbk", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSetDomeDataClbk
DH_ENTRY int32_t DH_CDECL PSetDomeDataClbk(ProtocolHandle h, ProtocolDomeDataCallback fn, void* user) {
  return setCallback(h, "PSetDomeDataClbk", &Instance::dome, fn, &Instance::domeUser, user);
}
#endif

#ifndef TESTPROTO_OMIT_PSetAliveClbk
DH_ENTRY int32_t DH_CDECL PSetAliveClbk(ProtocolHandle h, ProtocolAliveCallback fn, void* user) {
  return setCallback(h, "PSetAliveClbk", &Instance::alive, fn, static_cast<void* Instance::*>(nullptr), user);
}
#endif

#ifndef TESTPROTO_OMIT_PSetAlarmClbk
DH_ENTRY int32_t DH_CDECL PSetAlarmClbk(ProtocolHandle h, ProtocolAlarmCallback fn, ProtocolAlarmStateCallback state,
                                        void* user) {
  record("PSetAlarmClbk #%d callback=%s state=%s user=%p", idOf(h), yesNo(reinterpret_cast<const void*>(fn)),
         yesNo(reinterpret_cast<const void*>(state)), user);
  if (Instance* in = find(h)) {
    std::lock_guard<std::mutex> lock(in->mutex);
    in->alarm = fn;
    in->alarmState = state;
    in->alarmUser = user;
  }
  return resultOf("PSetAlarmClbk", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSetAuxClbk
DH_ENTRY int32_t DH_CDECL PSetAuxClbk(ProtocolHandle h, ProtocolAuxCallback fn, ProtocolAuxStateCallback state,
                                      void* user) {
  record("PSetAuxClbk #%d callback=%s state=%s user=%p", idOf(h), yesNo(reinterpret_cast<const void*>(fn)),
         yesNo(reinterpret_cast<const void*>(state)), user);
  if (Instance* in = find(h)) {
    std::lock_guard<std::mutex> lock(in->mutex);
    in->aux = fn;
    in->auxState = state;
    in->auxUser = user;
  }
  return resultOf("PSetAuxClbk", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSetConfigChangedClbk
DH_ENTRY int32_t DH_CDECL PSetConfigChangedClbk(ProtocolHandle h, ProtocolConfigChangedCallback fn, void* user) {
  return setCallback(h, "PSetConfigChangedClbk", &Instance::config, fn, &Instance::configUser, user);
}
#endif

#ifndef TESTPROTO_OMIT_PSetMetaDataClbk
DH_ENTRY int32_t DH_CDECL PSetMetaDataClbk(ProtocolHandle h, ProtocolMetadataCallback fn, void* user) {
  return setCallback(h, "PSetMetaDataClbk", &Instance::metadata, fn, &Instance::metadataUser, user);
}
#endif

#ifndef TESTPROTO_OMIT_PIsConnected
DH_ENTRY int32_t DH_CDECL PIsConnected(ProtocolHandle h) {
  record("PIsConnected #%d", idOf(h));
  Instance* in = find(h);
  return resultOf("PIsConnected", in != nullptr && in->connected ? 1 : 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSendMsg
DH_ENTRY int32_t DH_CDECL PSendMsg(ProtocolHandle h, int32_t a, int32_t b) {
  record("PSendMsg #%d a=%d b=%d", idOf(h), a, b);
  return resultOf("PSendMsg", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PRequAlarmAuxStat
DH_ENTRY int32_t DH_CDECL PRequAlarmAuxStat(ProtocolHandle h) {
  record("PRequAlarmAuxStat #%d", idOf(h));
  return resultOf("PRequAlarmAuxStat", 0);
}
#endif

#ifndef TESTPROTO_OMIT_PSetAuxValue
DH_ENTRY int32_t DH_CDECL PSetAuxValue(ProtocolHandle h, int32_t a, int32_t b) {
  record("PSetAuxValue #%d a=%d b=%d", idOf(h), a, b);
  return resultOf("PSetAuxValue", 0);
}
#endif
