#pragma once
// A camera that counts the polls the polling thread makes, and host callbacks that record what the
// camera reports.
#include <atomic>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "panodrv/motion_thread.h"
#include "panodrv/network_camera.h"

struct HostEvent {
  std::string what;  // "alarm", "alarmState", "aux", "auxState", "metadata"
  std::vector<intptr_t> values;
  std::string text;
  bool operator==(const HostEvent& other) const {
    return what == other.what && values == other.values && text == other.text;
  }
};

inline std::ostream& operator<<(std::ostream& out, const HostEvent& event) {
  out << event.what << "(";
  for (intptr_t value : event.values) out << value << ",";
  return out << "\"" << event.text << "\")";
}

struct HostRecorder {
  static void* Context() { return reinterpret_cast<void*>(0xC0); }

  static int32_t DH_STDCALL OnAlarm(CameraContext context, uint32_t id, int32_t added, const char* name,
                                    int32_t state, int32_t type, void* user) {
    Self(context, user)->Add({"alarm", {intptr_t(id), added, state, type}, name});
    return 0;
  }
  static int32_t DH_STDCALL OnAlarmState(CameraContext context, int32_t state, uint32_t id, int32_t type, int32_t a3,
                                         int32_t a4, int32_t a5, void* user) {
    Self(context, user)->Add({"alarmState", {state, intptr_t(id), type, a3, a4, a5}, ""});
    return 0;
  }
  static int32_t DH_STDCALL OnAux(CameraContext context, uint32_t id, int32_t added, const char* name, int32_t state,
                                  void* user) {
    Self(context, user)->Add({"aux", {intptr_t(id), added, state}, name});
    return 0;
  }
  static int32_t DH_STDCALL OnAuxState(CameraContext context, int32_t state, uint32_t id, void* user) {
    Self(context, user)->Add({"auxState", {state, intptr_t(id)}, ""});
    return 0;
  }
  // values: length, the zero argument, kind, time. The text is what the host may read: length bytes.
  static int32_t DH_STDCALL OnMetadata(CameraContext context, const char* text, int32_t length, uint32_t timeLow,
                                       uint32_t timeHigh, int32_t zero, int32_t kind, void* user) {
    HostRecorder* self = Self(context, user);
    self->Add({"metadata", {length, zero, kind, intptr_t(uint64_t{timeHigh} << 32 | timeLow)},
               std::string(text, length)});
    // The document ends with its line feed right behind what the host was told to read.
    if (text[length] != '\n') self->Add({"unterminated", {}, ""});
    return 0;
  }

  static HostRecorder* Self(void* context, void* user) {
    auto* self = static_cast<HostRecorder*>(user);
    if (context != Context()) self->Add({"wrong context", {}, ""});
    return self;
  }

  void Register(CNetworkCamera& camera) {
    camera.SetAlarmClbk(OnAlarm, OnAlarmState, this, Context());
    camera.SetAuxClbk(OnAux, OnAuxState, this, Context());
    camera.SetMetaDataClbk(OnMetadata, this, Context());
  }

  void Add(HostEvent event) {
    std::lock_guard<std::mutex> lock(mutex);
    if (hook) hook(event);
    events.push_back(std::move(event));
  }
  std::vector<HostEvent> Take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<HostEvent> taken;
    taken.swap(events);
    return taken;
  }
  std::vector<HostEvent> Of(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<HostEvent> found;
    for (const HostEvent& event : events)
      if (event.what == what) found.push_back(event);
    return found;
  }

  std::mutex mutex;
  std::vector<HostEvent> events;
  std::function<void(const HostEvent&)> hook;  // runs on the reporting thread, inside the callback
};

// Counts the camera-specific polls; each may run a hook the test installs before polling starts.
struct PollingCamera : CNetworkCamera {
  explicit PollingCamera(FakeClock* clock) : CNetworkCamera(1, "user", "pass", 80, "127.0.0.1") {
    if (clock != nullptr) pollClock = clock;
  }
  // Camera classes end the polling thread before their own members go.
  ~PollingCamera() override { EndMotionThread(); }

  bool IsCamConnected() override { return connected.load(); }
  int32_t PollMotionData() override { return Count(motionPolls, onMotionPoll); }
  int32_t PollInputs() override { return Count(inputPolls, onInputPoll); }
  int32_t RegisterInputs() override { return Count(inputRegistrations, onRegisterInputs); }
  int32_t RegisterMotionAreas() override { return Count(areaRegistrations, onRegisterAreas); }

  // What the polling thread would see: a thread object, but no thread of its own running.
  void AttachIdleThread() { motionThread.store(new CNCMotionThread(nullptr)); }
  bool StopRequested() {
    CNCMotionThread* thread = motionThread.load();
    return thread != nullptr && thread->IsStopRequested();
  }

  std::atomic<bool> connected{true};
  std::atomic<int> motionPolls{0}, inputPolls{0}, inputRegistrations{0}, areaRegistrations{0};
  std::function<void()> onMotionPoll, onInputPoll, onRegisterInputs, onRegisterAreas;

 private:
  static int32_t Count(std::atomic<int>& counter, const std::function<void()>& hook) {
    ++counter;
    if (hook) hook();
    return 0;
  }
};
