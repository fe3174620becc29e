// CNetworkCamera: the alarm and aux tables through which announced inputs and their states reach
// the host's alarm and aux callbacks. Description callbacks are called after the table's lock is
// released; state callbacks while it is held (so the host sees states in the order they were set).
#include "panodrv/network_camera.h"
#include "panodrv/poll_clock.h"

#include <map>

namespace {
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// Adds an entry or refreshes a known one; true when the host must hear its description (new
// entry, or a known one renamed).
template <class Entry, class Fill>
bool addOrRefresh(std::map<uint32_t, Entry>& table, uint32_t id, const char* name, uint64_t now, Fill fill) {
  auto found = table.find(id);
  if (found == table.end()) {
    Entry entry;
    entry.name = name;
    entry.refreshed = now;
    fill(entry);
    table.emplace(id, std::move(entry));
    return true;
  }
  found->second.refreshed = now;
  if (found->second.name == name) return false;
  found->second.name = name;
  return true;
}
}  // namespace

void CNetworkCamera::AddAlarm(uint32_t id, const char* name, int32_t type, int32_t state) {
  name = orEmpty(name);
  bool announce = false;
  const uint64_t now = pollClock->Now();
  {
    std::lock_guard<std::mutex> lock(alarmMutex);
    announce = addOrRefresh(alarmEntries, id, name, now, [&](AlarmEntry& entry) {
      entry.state = static_cast<uint8_t>(state);
      entry.type = type;
    });
  }
  if (!announce) return;
  NotifyPollingWork();  // a new entry may be work for the purge
  const AlarmRegistration alarm = alarmClbk.load();
  if (alarm.descriptionFn != nullptr) alarm.descriptionFn(alarm.context, id, 1, name, state, type, alarm.user);
}

void CNetworkCamera::RemoveAlarm(uint32_t id) {
  std::string name;
  int32_t type = 0;
  {
    std::lock_guard<std::mutex> lock(alarmMutex);
    auto found = alarmEntries.find(id);
    if (found == alarmEntries.end()) return;
    name = std::move(found->second.name);
    type = found->second.type;
    alarmEntries.erase(found);
  }
  const AlarmRegistration alarm = alarmClbk.load();
  if (alarm.descriptionFn != nullptr) alarm.descriptionFn(alarm.context, id, 0, name.c_str(), 0, type, alarm.user);
}

void CNetworkCamera::SetAlarmState(uint32_t id, int32_t state, int32_t a3, int32_t a4, int32_t a5) {
  std::lock_guard<std::mutex> lock(alarmMutex);
  auto found = alarmEntries.find(id);
  if (found == alarmEntries.end() || found->second.state == static_cast<uint8_t>(state)) return;
  found->second.state = static_cast<uint8_t>(state);
  const AlarmRegistration alarm = alarmClbk.load();
  if (alarm.stateFn != nullptr) alarm.stateFn(alarm.context, state, id, found->second.type, a3, a4, a5, alarm.user);
}

void CNetworkCamera::AddAux(uint32_t id, const char* name, int32_t state) {
  name = orEmpty(name);
  bool announce = false;
  const uint64_t now = pollClock->Now();
  {
    std::lock_guard<std::mutex> lock(auxMutex);
    announce = addOrRefresh(auxEntries, id, name, now,
                            [&](AuxEntry& entry) { entry.state = static_cast<uint8_t>(state); });
  }
  if (!announce) return;
  NotifyPollingWork();
  const AuxRegistration aux = auxClbk.load();
  if (aux.descriptionFn != nullptr) aux.descriptionFn(aux.context, id, 1, name, state, aux.user);
}

void CNetworkCamera::RemoveAux(uint32_t id) {
  std::string name;
  {
    std::lock_guard<std::mutex> lock(auxMutex);
    auto found = auxEntries.find(id);
    if (found == auxEntries.end()) return;
    name = std::move(found->second.name);
    auxEntries.erase(found);
  }
  const AuxRegistration aux = auxClbk.load();
  if (aux.descriptionFn != nullptr) aux.descriptionFn(aux.context, id, 0, name.c_str(), 0, aux.user);
}

void CNetworkCamera::SetAuxState(uint32_t id, int32_t state) {
  std::lock_guard<std::mutex> lock(auxMutex);
  auto found = auxEntries.find(id);
  if (found == auxEntries.end()) return;
  found->second.state = static_cast<uint8_t>(state);
  const AuxRegistration aux = auxClbk.load();
  if (aux.stateFn != nullptr) aux.stateFn(aux.context, state, id, aux.user);
}
