// The alarm and aux tables: ids of announced inputs, announcements, state reports, purges, and which
// callbacks run under the table's lock.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "polling_camera.h"

namespace {

using Events = std::vector<HostEvent>;

struct AlarmTable : ::testing::Test {
  AlarmTable() { host.Register(camera); }
  FakeClock clock;
  PollingCamera camera{&clock};
  HostRecorder host;
};

TEST_F(AlarmTable, InputIdsByIndexAndType) {
  struct Case {
    uint32_t index;
    int32_t type;
    uint32_t id;
  };
  // Motion areas keep their index (above 8: index + 100); every other kind is index + 8.
  for (const Case& c : {Case{0, 0, 0}, Case{8, 0, 8}, Case{9, 0, 109}, Case{3, 1, 3}, Case{12, 1, 112},
                        Case{1, 2, 9}, Case{0, 2, 8}, Case{9, 2, 17}, Case{2, 5, 10}, Case{4, -1, 12}}) {
    camera.RegisterAlarmInput(c.index, "input", c.type, 1);
    EXPECT_EQ(host.Take(), (Events{{"alarm", {intptr_t(c.id), 1, 1, c.type}, "input"}}))
        << c.index << " type " << c.type;
    camera.RemoveAlarm(c.id);
    host.Take();
  }
}

TEST_F(AlarmTable, AnnouncesNewAndRenamedInputsAndKeepsThemFresh) {
  camera.RegisterAlarmInput(0, "Motion area 0", 0, 0);
  clock.Advance(5 * FakeClock::kSecond);
  camera.RegisterAlarmInput(0, "Motion area 0", 0, 0);  // the same name: nothing new
  {
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    EXPECT_EQ(camera.alarmEntries.at(0).refreshed, clock.Now());
  }
  // A new name is announced with this call's values; state and type stay as first stored.
  camera.AddAlarm(0, "Lobby", 2, 1);
  EXPECT_EQ(host.Take(), (Events{{"alarm", {0, 1, 0, 0}, "Motion area 0"}, {"alarm", {0, 1, 1, 2}, "Lobby"}}));
  {
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    const AlarmEntry& entry = camera.alarmEntries.at(0);
    EXPECT_EQ(entry.name, "Lobby");
    EXPECT_EQ(entry.state, 0);
    EXPECT_EQ(entry.type, 0);
  }

  // Withdrawal names the stored entry with state 0; unknown ids withdraw nothing.
  camera.SetAlarmState(0, 1, 0, 0, 0);
  host.Take();
  camera.RemoveAlarm(0);
  camera.RemoveAlarm(0);
  camera.RemoveAlarm(77);
  EXPECT_EQ(host.Take(), (Events{{"alarm", {0, 0, 0, 0}, "Lobby"}}));

  // A protocol object may give no name.
  camera.AddAlarm(3, nullptr, 2, 0);
  camera.AddAux(3, nullptr, 0);
  EXPECT_EQ(host.Take(), (Events{{"alarm", {3, 1, 0, 2}, ""}, {"aux", {3, 1, 0}, ""}}));
}

TEST_F(AlarmTable, AuxAnnouncementsMirrorAlarms) {
  camera.AddAux(4, "Relay", 1);
  camera.AddAux(4, "Relay", 0);
  camera.AddAux(4, "Siren", 0);
  camera.RemoveAux(4);
  camera.RemoveAux(4);
  EXPECT_EQ(host.Take(),
            (Events{{"aux", {4, 1, 1}, "Relay"}, {"aux", {4, 1, 0}, "Siren"}, {"aux", {4, 0, 0}, "Siren"}}));
}

// Alarm states are reported on change only (compared by their low byte); aux states every time.
TEST_F(AlarmTable, StateReports) {
  camera.AddAlarm(9, "Physical connector 1", 2, 0);
  camera.AddAux(2, "Relay", 0);
  host.Take();

  camera.SetAlarmState(9, 0, 1, 2, 3);      // unchanged
  camera.SetAlarmState(9, 1, 4, 5, 6);      // changed: a3 to a5 passed on, with the entry's type
  camera.SetAlarmState(9, 0x101, 0, 0, 0);  // low byte 1: unchanged
  camera.SetAlarmState(10, 1, 0, 0, 0);     // unknown id
  camera.SetAuxState(2, 0);
  camera.SetAuxState(2, 0);
  camera.SetAuxState(3, 1);  // unknown id
  EXPECT_EQ(host.Take(), (Events{{"alarmState", {1, 9, 2, 4, 5, 6}, ""},
                                 {"auxState", {0, 2}, ""},
                                 {"auxState", {0, 2}, ""}}));

  // Nothing registered: the tables still change, nothing is called.
  camera.SetAlarmClbk(nullptr, nullptr, nullptr, nullptr);
  camera.SetAuxClbk(nullptr, nullptr, nullptr, nullptr);
  camera.SetAlarmState(9, 0, 0, 0, 0);
  camera.AddAlarm(11, "x", 2, 0);
  camera.RemoveAux(2);
  EXPECT_TRUE(host.Take().empty());
  std::lock_guard<std::mutex> lock(camera.alarmMutex);
  EXPECT_EQ(camera.alarmEntries.at(9).state, 0);
  EXPECT_EQ(camera.alarmEntries.count(11), 1u);
}

// State callbacks run while the table's lock is held (the host sees states in the order they were
// stored); description callbacks after it is released, so the host may call back into the table.
TEST_F(AlarmTable, StateCallbacksUnderTheLockDescriptionsAfterIt) {
  std::vector<std::string> seen;
  host.hook = [&](const HostEvent& event) {
    std::mutex& table = event.what.rfind("alarm", 0) == 0 ? camera.alarmMutex : camera.auxMutex;
    bool free = false;
    std::thread([&] {
      free = table.try_lock();
      if (free) table.unlock();
    }).join();
    seen.push_back(event.what + (free ? " unlocked" : " locked"));
  };
  camera.AddAlarm(1, "a", 0, 0);
  camera.SetAlarmState(1, 1, 0, 0, 0);
  camera.RemoveAlarm(1);
  camera.AddAux(1, "x", 0);
  camera.SetAuxState(1, 1);
  camera.RemoveAux(1);
  camera.AddAlarm(2, "b", 2, 0);
  camera.AddAux(2, "y", 0);
  camera.PurgeAlarms(clock.Now() + 1);
  camera.PurgeAux(clock.Now() + 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"alarm unlocked", "alarmState locked", "alarm unlocked",
                                            "aux unlocked", "auxState locked", "aux unlocked", "alarm unlocked",
                                            "aux unlocked", "alarm unlocked", "aux unlocked"}));
}

// A purge withdraws every entry refreshed before the cutoff, in ascending id order, and keeps the
// rest, an entry refreshed exactly at the cutoff included.
TEST_F(AlarmTable, PurgeWithdrawsEntriesOlderThanTheCutoff) {
  camera.AddAlarm(30, "old 30", 2, 0);
  camera.AddAlarm(5, "old 5", 0, 0);
  camera.AddAlarm(UINT32_MAX, "old last", 2, 0);
  camera.AddAux(8, "old aux", 0);
  clock.Advance(FakeClock::kSecond);
  const uint64_t cutoff = clock.Now();
  camera.AddAlarm(1, "fresh", 2, 0);
  camera.AddAux(2, "fresh aux", 0);
  host.Take();

  camera.PurgeAlarms(cutoff);
  camera.PurgeAux(cutoff);
  camera.PurgeAlarms(cutoff);  // nothing left to withdraw
  EXPECT_EQ(host.Take(), (Events{{"alarm", {5, 0, 0, 0}, "old 5"},
                                 {"alarm", {30, 0, 0, 2}, "old 30"},
                                 {"alarm", {intptr_t(UINT32_MAX), 0, 0, 2}, "old last"},
                                 {"aux", {8, 0, 0}, "old aux"}}));
  std::lock_guard<std::mutex> alarmLock(camera.alarmMutex);
  std::lock_guard<std::mutex> auxLock(camera.auxMutex);
  EXPECT_EQ(camera.alarmEntries.size(), 1u);
  EXPECT_EQ(camera.alarmEntries.count(1), 1u);
  EXPECT_EQ(camera.auxEntries.size(), 1u);
  EXPECT_EQ(camera.auxEntries.count(2), 1u);
}

}  // namespace
