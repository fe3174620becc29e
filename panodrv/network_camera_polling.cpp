// One cycle of a camera's polling thread, the alarm ids of announced inputs, and the purge of alarm
// and aux entries that the camera stopped announcing.
#include <cstdint>
#include <mutex>

#include "panodrv/motion_thread.h"
#include "panodrv/network_camera.h"
#include "panodrv/poll_clock.h"
#include "panodrv/relaxed_access.h"

namespace {
constexpr uint64_t kSlowStep = 50000000;      // 5 s in file-time units
constexpr uint64_t kStaleAfter = 2400000000;  // 240 s

uint64_t staleCutoff(uint64_t now) { return now > kStaleAfter ? now - kStaleAfter : 0; }
}  // namespace

bool PollCycleHasWork(CNetworkCamera* camera) {
  if (camera == nullptr) return false;
  // Kept in step with PollOnce: these are the only inputs that make a cycle call the camera's polls
  // or registrations, or withdraw an entry (a purge reports to the host).
  if (panodrv::relaxedLoad(camera->motionEnabled) != 0 || panodrv::relaxedLoad(camera->ioEnabled) != 0) return true;
  // A fresh entry is work too: the five-second step must find it when it goes stale.
  if (panodrv::relaxedLoad(camera->purgeStaleAlarms)) {
    std::lock_guard<std::mutex> lock(camera->alarmMutex);
    if (!camera->alarmEntries.empty()) return true;
  }
  if (panodrv::relaxedLoad(camera->purgeStaleAux)) {
    std::lock_guard<std::mutex> lock(camera->auxMutex);
    if (!camera->auxEntries.empty()) return true;
  }
  return false;
}

void PollOnce(CNetworkCamera* camera) {
  if (camera == nullptr) return;
  CNCMotionThread* thread = camera->motionThread.load();
  if (thread == nullptr || thread->IsStopRequested()) return;
  const auto stopped = [thread] { return thread->IsStopRequested(); };

  if (!camera->IsCamConnected()) {
    camera->lastSlowPoll = 0;  // so the five-second step runs again right after a reconnection
    return;
  }
  // The host switches polling on and off from its own threads while this one runs.
  const bool motion = panodrv::relaxedLoad(camera->motionEnabled) != 0;
  const bool inputs = panodrv::relaxedLoad(camera->ioEnabled) != 0;
  const uint64_t now = camera->pollClock->Now();

  // Due five seconds after the last step; also when the clock was set back past it, which would
  // otherwise stop input registration and purging until the clock caught up again.
  const uint64_t last = camera->lastSlowPoll;
  if (last + kSlowStep < now || last > now) {
    // 1 marks "ran once since the connection", so the next cycle runs the step again.
    camera->lastSlowPoll = last == 0 ? 1 : now;
    if (inputs) camera->RegisterInputs();
    if (stopped()) return;
    if (motion) camera->RegisterMotionAreas();
    if (stopped()) return;
    if (panodrv::relaxedLoad(camera->purgeStaleAlarms)) camera->PurgeAlarms(staleCutoff(now));
    if (panodrv::relaxedLoad(camera->purgeStaleAux)) camera->PurgeAux(staleCutoff(now));
    if (stopped()) return;
  }

  if (motion && camera->IsCamConnected()) {
    camera->PollMotionData();
    if (stopped()) return;
  }
  if (inputs && camera->IsCamConnected()) camera->PollInputs();
}

void CNetworkCamera::RegisterAlarmInput(uint32_t index, const char* name, int32_t type, int32_t state) {
  uint32_t id;
  if (type == 0 || type == 1)
    id = index > 8 ? index + 100 : index;
  else
    id = index + 8;
  AddAlarm(id, name, type, state);
}

void CNetworkCamera::PurgeAlarms(uint64_t cutoff) {
  // Entries are visited once, in ascending id order: the search resumes behind the last one
  // withdrawn (anything added meanwhile is fresh).
  uint64_t next = 0;
  for (;;) {
    uint32_t id = 0;
    std::string name;
    int32_t type = 0;
    {
      // The stale entry is erased under the same lock that found it: a refresh arriving between a
      // lookup and a later removal would otherwise be lost.
      std::lock_guard<std::mutex> lock(alarmMutex);
      if (next > UINT32_MAX) return;
      auto found = alarmEntries.lower_bound(static_cast<uint32_t>(next));
      while (found != alarmEntries.end() && found->second.refreshed >= cutoff) ++found;
      if (found == alarmEntries.end()) return;
      next = uint64_t{found->first} + 1;
      id = found->first;
      name = std::move(found->second.name);
      type = found->second.type;
      alarmEntries.erase(found);
    }
    const AlarmRegistration alarm = alarmClbk.load();
    if (alarm.descriptionFn != nullptr) alarm.descriptionFn(alarm.context, id, 0, name.c_str(), 0, type, alarm.user);
  }
}

void CNetworkCamera::PurgeAux(uint64_t cutoff) {
  uint64_t next = 0;
  for (;;) {
    uint32_t id = 0;
    std::string name;
    {
      std::lock_guard<std::mutex> lock(auxMutex);
      if (next > UINT32_MAX) return;
      auto found = auxEntries.lower_bound(static_cast<uint32_t>(next));
      while (found != auxEntries.end() && found->second.refreshed >= cutoff) ++found;
      if (found == auxEntries.end()) return;
      next = uint64_t{found->first} + 1;
      id = found->first;
      name = std::move(found->second.name);
      auxEntries.erase(found);
    }
    const AuxRegistration aux = auxClbk.load();
    if (aux.descriptionFn != nullptr) aux.descriptionFn(aux.context, id, 0, name.c_str(), 0, aux.user);
  }
}
