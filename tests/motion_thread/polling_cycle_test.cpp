// The polling cycle (which polls run, the five-second step) and the polling thread's pacing, purge
// of stale entries and stop.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "polling_camera.h"

namespace {

constexpr uint64_t kSecond = FakeClock::kSecond;
constexpr uint64_t kStart = FakeClock::kStart;

// Spins (for real, at most 10 s) until done() holds.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

TEST(PollCycle, FiveSecondStepRunsInTheFirstTwoCyclesThenEveryFiveSeconds) {
  FakeClock clock;
  PollingCamera camera(&clock);
  camera.motionEnabled = 1;
  camera.ioEnabled = 1;
  camera.AttachIdleThread();

  std::vector<int> stepCycles;
  for (int cycle = 0; cycle < 14; ++cycle) {
    const int before = camera.inputRegistrations;
    PollOnce(&camera);
    if (camera.inputRegistrations != before) stepCycles.push_back(cycle);
    clock.Advance(kSecond);
  }
  EXPECT_EQ(stepCycles, (std::vector<int>{0, 1, 7, 13}));
  EXPECT_EQ(camera.areaRegistrations, 4);
  EXPECT_EQ(camera.motionPolls, 14);
  EXPECT_EQ(camera.inputPolls, 14);

  // Every stream reports disconnected: nothing is polled and the step is reset.
  camera.connected = false;
  PollOnce(&camera);
  EXPECT_EQ(camera.motionPolls, 14);
  EXPECT_EQ(camera.inputRegistrations, 4);
  EXPECT_EQ(camera.lastSlowPoll, 0u);

  // Reconnected: the step runs in the next two cycles again, then waits five seconds.
  camera.connected = true;
  for (int cycle = 0; cycle < 4; ++cycle) {
    PollOnce(&camera);
    clock.Advance(kSecond);
  }
  EXPECT_EQ(camera.inputRegistrations, 6);
  EXPECT_EQ(camera.motionPolls, 18);

  // A clock set back an hour does not hold the step off for that hour.
  clock.SetBack(3600 * kSecond);
  PollOnce(&camera);
  EXPECT_EQ(camera.inputRegistrations, 7);
}

TEST(PollCycle, EnableFlagsChooseThePolls) {
  struct Case {
    int32_t motion, io;
    int areas, motionPolls, inputs, inputPolls;
  };
  for (const Case& c :
       {Case{0, 0, 0, 0, 0, 0}, Case{1, 0, 1, 1, 0, 0}, Case{0, 1, 0, 0, 1, 1}, Case{1, 1, 1, 1, 1, 1}}) {
    FakeClock clock;
    PollingCamera camera(&clock);
    camera.SetMotionEnabled(c.motion);
    camera.SetIOEnabled(c.io);
    camera.AttachIdleThread();
    PollOnce(&camera);
    EXPECT_EQ(camera.areaRegistrations, c.areas) << c.motion << c.io;
    EXPECT_EQ(camera.motionPolls, c.motionPolls) << c.motion << c.io;
    EXPECT_EQ(camera.inputRegistrations, c.inputs) << c.motion << c.io;
    EXPECT_EQ(camera.inputPolls, c.inputPolls) << c.motion << c.io;
  }
}

// A stop requested during one of the cycle's calls ends the cycle right after that call.
TEST(PollCycle, StopEndsTheCycleAfterTheCallInProgress) {
  struct Case {
    std::string stopAt;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"never", {"inputs", "areas", "purge", "motion", "poll inputs"}},
      {"before", {}},
      {"inputs", {"inputs"}},
      {"areas", {"inputs", "areas"}},
      {"motion", {"inputs", "areas", "purge", "motion"}},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    PollingCamera camera(&clock);
    HostRecorder host;
    host.Register(camera);
    camera.motionEnabled = 1;
    camera.ioEnabled = 1;
    camera.AddAlarm(50, "stale", 2, 0);  // withdrawn by the purge once 240 s old
    clock.Advance(241 * kSecond);
    camera.AttachIdleThread();

    std::vector<std::string> calls;
    const auto note = [&](const std::string& call) {
      calls.push_back(call);
      if (call == c.stopAt) camera.motionThread.load()->RequestStop();
    };
    camera.onRegisterInputs = [&] { note("inputs"); };
    camera.onRegisterAreas = [&] { note("areas"); };
    camera.onMotionPoll = [&] { note("motion"); };
    camera.onInputPoll = [&] { note("poll inputs"); };
    host.hook = [&](const HostEvent& event) {
      if (event.what == "alarm" && event.values[1] == 0) calls.push_back("purge");
    };
    if (c.stopAt == "before") camera.motionThread.load()->RequestStop();
    PollOnce(&camera);
    EXPECT_EQ(calls, c.calls) << c.stopAt;
  }
}

TEST(PollCycle, NothingWithoutAPollingThread) {
  FakeClock clock;
  PollingCamera camera(&clock);
  camera.motionEnabled = 1;
  camera.ioEnabled = 1;
  PollOnce(&camera);
  PollOnce(nullptr);
  EXPECT_EQ(camera.inputRegistrations + camera.areaRegistrations + camera.motionPolls + camera.inputPolls, 0);
}

// The thread's idle test against what cycles do: over 250 s of cycles, a configuration makes the
// camera poll or register, or the host hear something, exactly when it counts as work.
TEST(PollCycle, HasWorkExactlyWhenCyclesWouldDoSomething) {
  struct Case {
    const char* name;
    int32_t motion, io;
    bool purgeAlarms, purgeAux, alarmEntry, auxEntry;
    bool work;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, 0, true, true, false, false, false},
      {"motion", 1, 0, true, true, false, false, true},
      {"inputs", 0, 1, false, false, false, false, true},
      {"alarm entry, purged", 0, 0, true, false, true, false, true},
      {"alarm entry, kept", 0, 0, false, true, true, false, false},
      {"aux entry, purged", 0, 0, false, true, false, true, true},
      {"aux entry, kept", 0, 0, true, false, false, true, false},
      {"both entries, both kept", 0, 0, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    PollingCamera camera(&clock);
    HostRecorder host;
    host.Register(camera);
    camera.SetMotionEnabled(c.motion);
    camera.SetIOEnabled(c.io);
    camera.purgeStaleAlarms = c.purgeAlarms;
    camera.purgeStaleAux = c.purgeAux;
    if (c.alarmEntry) camera.AddAlarm(50, "Protocol input", 2, 0);
    if (c.auxEntry) camera.AddAux(7, "Relay", 0);
    host.Take();  // the announcements themselves are not the cycles' doing
    camera.AttachIdleThread();
    EXPECT_EQ(PollCycleHasWork(&camera), c.work) << c.name;
    for (int cycle = 0; cycle < 250; ++cycle) {
      PollOnce(&camera);
      clock.Advance(kSecond);
    }
    const int calls = camera.motionPolls + camera.inputPolls + camera.inputRegistrations + camera.areaRegistrations;
    EXPECT_EQ(calls > 0 || !host.Take().empty(), c.work) << c.name;
  }
}

// Cycles start a second apart; a cycle of a second or more is followed by the next one at once.
TEST(MotionThread, PacesCyclesToOneSecond) {
  FakeClock clock;
  PollingCamera camera(&clock);
  camera.motionEnabled = 1;
  const std::vector<uint64_t> pollTimes = {300 * FakeClock::kMillisecond, 1500 * FakeClock::kMillisecond, 0,
                                           kSecond - 1};
  std::vector<uint64_t> starts;
  camera.onMotionPoll = [&] {
    starts.push_back(clock.Now() - kStart);
    if (starts.size() <= pollTimes.size()) clock.Advance(pollTimes[starts.size() - 1]);
  };
  clock.RunUntil(kStart + 4500 * FakeClock::kMillisecond);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(clock.WaitParked());

  constexpr uint64_t kMs = FakeClock::kMillisecond;
  EXPECT_EQ(starts, (std::vector<uint64_t>{0, kSecond, 2500 * kMs, 3500 * kMs}));
  // 999.9999 ms of polling leaves a sleep of 1 ms (whole milliseconds, rounded down).
  EXPECT_EQ(clock.Sleeps(), (std::vector<long>{700, 1000, 1}));
  EXPECT_EQ(camera.Disconnect(0), 0);
  EXPECT_EQ(camera.motionThread.load(), nullptr);
}

// Nothing switched on and nothing to purge: the thread paces no cycles at all. Switching polling on
// resumes the one-second cadence at once, the five-second step running as after a new connection.
TEST(MotionThread, IdleThreadWaitsUntilPollingIsSwitchedOn) {
  FakeClock clock;
  PollingCamera camera(&clock);
  const auto secondsIn = [&clock] { return (clock.Now() - kStart) / kSecond; };
  std::vector<uint64_t> motionPolls, areaSteps, inputPolls, inputSteps;
  camera.onMotionPoll = [&] { motionPolls.push_back(secondsIn()); };
  camera.onRegisterAreas = [&] { areaSteps.push_back(secondsIn()); };
  camera.onInputPoll = [&] { inputPolls.push_back(secondsIn()); };
  camera.onRegisterInputs = [&] { inputSteps.push_back(secondsIn()); };
  clock.RunUntil(kStart + 10 * kSecond);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(clock.WaitIdle()) << "an idle camera's thread paced " << clock.Sleeps().size() << " cycles";
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(clock.Now(), kStart);

  camera.SetMotionEnabled(1);
  ASSERT_TRUE(clock.WaitParked());
  EXPECT_EQ(motionPolls, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(areaSteps, (std::vector<uint64_t>{0, 1, 7}));
  EXPECT_EQ(clock.Sleeps(), std::vector<long>(10, 1000));

  // Switched off again: the second in progress is slept out, then the thread waits.
  camera.SetMotionEnabled(0);
  clock.RunUntil(kStart + 20 * kSecond);
  ASSERT_TRUE(clock.WaitIdle(2));
  EXPECT_EQ(clock.Now(), kStart + 10 * kSecond);
  EXPECT_EQ(clock.Sleeps().size(), 10u);

  camera.SetIOEnabled(1);
  ASSERT_TRUE(clock.WaitParked());
  EXPECT_EQ(inputPolls, (std::vector<uint64_t>{10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(inputSteps, (std::vector<uint64_t>{10, 11, 17}));
  EXPECT_EQ(motionPolls.size(), 10u);
  EXPECT_EQ(camera.Disconnect(0), 0);
}

// Everything that gives an idle thread work wakes it at once; an entry that no purge will withdraw
// leaves it waiting.
TEST(MotionThread, WhatGivesWorkWakesTheIdleThread) {
  struct Case {
    const char* name;
    std::function<void(PollingCamera&)> before;  // before the connection
    std::function<void(PollingCamera&)> change;  // while the thread waits
    bool wakes;
  };
  const auto none = [](PollingCamera&) {};
  const auto noPurge = [](PollingCamera& camera) {
    camera.purgeStaleAlarms = false;
    camera.purgeStaleAux = false;
  };
  const std::vector<Case> cases = {
      {"motion switched on", none, [](PollingCamera& camera) { camera.SetMotionEnabled(1); }, true},
      {"inputs switched on", none, [](PollingCamera& camera) { camera.SetIOEnabled(1); }, true},
      {"alarm entry added", none, [](PollingCamera& camera) { camera.AddAlarm(50, "Protocol input", 2, 0); }, true},
      {"aux entry added", none, [](PollingCamera& camera) { camera.AddAux(7, "Relay", 0); }, true},
      {"alarm purge switched on over a kept entry",
       [](PollingCamera& camera) {
         camera.purgeStaleAlarms = false;
         camera.AddAlarm(50, "Protocol input", 2, 0);
       },
       [](PollingCamera& camera) {
         camera.purgeStaleAlarms = true;
         camera.NotifyPollingWork();
       },
       true},
      {"alarm entry added, no purge", noPurge,
       [](PollingCamera& camera) { camera.AddAlarm(50, "Protocol input", 2, 0); }, false},
      {"aux entry added, no purge", noPurge, [](PollingCamera& camera) { camera.AddAux(7, "Relay", 0); }, false},
      {"motion switched off", none, [](PollingCamera& camera) { camera.SetMotionEnabled(0); }, false},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    PollingCamera camera(&clock);
    c.before(camera);
    clock.RunUntil(kStart + 3 * kSecond);
    ASSERT_EQ(camera.Connect(0), 0);
    ASSERT_TRUE(clock.WaitIdle()) << c.name;
    c.change(camera);
    if (c.wakes) {
      EXPECT_TRUE(clock.WaitParked()) << c.name;
      EXPECT_EQ(clock.Sleeps(), (std::vector<long>{1000, 1000, 1000})) << c.name;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(clock.Sleeps().empty()) << c.name;
    }
    EXPECT_EQ(camera.Disconnect(0), 0);
  }
}

// An entry a protocol object announces to an idle camera is withdrawn on time, 240 s after it was
// added, on the five-second step; then the thread waits again.
TEST(MotionThread, AnEntryOfAnIdleCameraIsWithdrawnOnTimeThenTheThreadWaits) {
  FakeClock clock;
  PollingCamera camera(&clock);
  HostRecorder host;
  host.Register(camera);
  std::vector<uint64_t> withdrawn;
  host.hook = [&](const HostEvent& event) {
    if (event.what == "alarm" && event.values[1] == 0) withdrawn.push_back(clock.Now());
  };
  clock.RunUntil(kStart + 3600 * kSecond);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(clock.WaitIdle());
  camera.AddAlarm(50, "Protocol input", 2, 1);
  ASSERT_TRUE(clock.WaitIdle(2));
  ASSERT_EQ(withdrawn.size(), 1u);
  EXPECT_GE(withdrawn[0], kStart + 240 * kSecond);
  EXPECT_LT(withdrawn[0], kStart + 246 * kSecond);
  // The cycle that withdrew it was the last: the rest of its second, then no more pacing.
  EXPECT_LE(clock.Now(), withdrawn[0] + kSecond);
  EXPECT_EQ(camera.Disconnect(0), 0);
}

// Work that appears while the thread decides to wait is never lost, and neither is a stop: the
// host switches polling off and at once on again, over and over, and disconnects an idle camera.
TEST(MotionThread, NoWakeUpIsLostWhileTheThreadDecidesToWait) {
  FakeClock clock;
  PollingCamera camera(&clock);
  clock.RunUntil(UINT64_MAX);  // pacing takes no real time
  for (int round = 0; round < 50; ++round) {
    ASSERT_EQ(camera.Connect(0), 0);
    for (int toggle = 0; toggle < 20; ++toggle) {
      const int polls = camera.motionPolls;
      camera.SetMotionEnabled(0);
      camera.SetMotionEnabled(1);
      ASSERT_TRUE(eventually([&] { return camera.motionPolls > polls; })) << "round " << round;
    }
    camera.SetMotionEnabled(0);
    EXPECT_EQ(camera.Disconnect(0), 0);  // the stop reaches a thread that waits or is about to
  }
}

// Host threads switch polling and announce entries while another host thread connects and
// disconnects: the wake-ups never touch a thread object that Disconnect is destroying (checked by
// the sanitizer builds).
TEST(MotionThread, WakeUpsFromHostThreadsRaceDisconnect) {
  PollingCamera camera(nullptr);
  std::atomic<bool> done{false};
  std::thread host([&] {
    for (uint32_t i = 0; !done; ++i) {
      camera.SetMotionEnabled(static_cast<int32_t>(i & 1));
      camera.SetIOEnabled(static_cast<int32_t>((i >> 1) & 1));
      camera.AddAlarm(i % 7, "input", 2, 0);
      camera.AddAux(i % 5, "relay", 0);
      camera.RemoveAlarm((i + 3) % 7);
      camera.RemoveAux((i + 2) % 5);
    }
  });
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(camera.Connect(0), 0);
    EXPECT_EQ(camera.Disconnect(0), 0);
  }
  done = true;
  host.join();
}

// A poll that throws loses its own cycle only.
TEST(MotionThread, APollThatThrowsLosesOnlyItsCycle) {
  FakeClock clock;
  PollingCamera camera(&clock);
  camera.motionEnabled = 1;
  camera.ioEnabled = 1;
  camera.onMotionPoll = [&] {
    if (camera.motionPolls == 1) throw std::bad_alloc();
  };
  clock.RunUntil(kStart + 2500 * FakeClock::kMillisecond);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(clock.WaitParked());
  EXPECT_EQ(camera.motionPolls, 3);
  EXPECT_EQ(camera.inputPolls, 2);
  EXPECT_EQ(camera.Disconnect(0), 0);
}

// 250 seconds of polling in fake time: an entry nobody refreshes is withdrawn once, 240 s after its
// last refresh, on the next five-second step; the motion area re-announced every step stays. The
// Evolution classes switch the purge off.
TEST(MotionThread, WithdrawsStaleEntriesAfter240Seconds) {
  for (const bool purge : {true, false}) {
    FakeClock clock;
    PollingCamera camera(&clock);
    HostRecorder host;
    host.Register(camera);
    camera.purgeStaleAlarms = purge;
    camera.purgeStaleAux = purge;
    camera.motionEnabled = 1;
    camera.onRegisterAreas = [&] { camera.RegisterAlarmInput(0, "Motion area 0", 0, 0); };
    std::vector<uint64_t> withdrawn;
    host.hook = [&](const HostEvent& event) {
      if ((event.what == "alarm" || event.what == "aux") && event.values[1] == 0) withdrawn.push_back(clock.Now());
    };
    camera.AddAlarm(50, "Protocol input", 2, 1);  // as a protocol object announces it
    camera.AddAux(7, "Relay", 0);

    clock.RunUntil(kStart + 250 * kSecond);
    ASSERT_EQ(camera.Connect(0), 0);
    ASSERT_TRUE(clock.WaitParked());

    const std::vector<HostEvent> alarms = host.Of("alarm");
    const std::vector<HostEvent> aux = host.Of("aux");
    if (purge) {
      EXPECT_EQ(alarms, (std::vector<HostEvent>{{"alarm", {50, 1, 1, 2}, "Protocol input"},
                                                {"alarm", {0, 1, 0, 0}, "Motion area 0"},
                                                {"alarm", {50, 0, 0, 2}, "Protocol input"}}));
      EXPECT_EQ(aux, (std::vector<HostEvent>{{"aux", {7, 1, 0}, "Relay"}, {"aux", {7, 0, 0}, "Relay"}}));
      ASSERT_EQ(withdrawn.size(), 2u);
      for (uint64_t at : withdrawn) {
        EXPECT_GE(at, kStart + 240 * kSecond);
        EXPECT_LT(at, kStart + 246 * kSecond);
      }
    } else {
      EXPECT_EQ(alarms.size(), 2u);
      EXPECT_EQ(aux.size(), 1u);
    }
    std::lock_guard<std::mutex> lock(camera.alarmMutex);
    EXPECT_EQ(camera.alarmEntries.size(), purge ? 1u : 2u);
    EXPECT_EQ(camera.alarmEntries.count(0), 1u);
  }
}

// Disconnecting while a poll runs waits for that poll only; the rest of the cycle is skipped.
TEST(MotionThread, StopsWithinTheCurrentCycle) {
  FakeClock clock;
  PollingCamera camera(&clock);
  camera.motionEnabled = 1;
  camera.ioEnabled = 1;
  std::atomic<bool> polling{false};
  std::atomic<bool> sawStop{false};
  camera.onMotionPoll = [&] {
    polling = true;
    sawStop = eventually([&] { return camera.StopRequested(); });
  };
  clock.RunUntil(kStart + 3600 * kSecond);
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(eventually([&] { return polling.load(); }));
  EXPECT_EQ(camera.Disconnect(0), 0);  // requests the stop and joins
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(camera.motionPolls, 1);
  EXPECT_EQ(camera.inputPolls, 0);
}

// The one test on the real clock: the thread sleeps out the second between cycles, and a stop wakes
// that sleep at once.
TEST(MotionThread, RealClockSleepsBetweenCyclesAndWakesForTheStop) {
  PollingCamera camera(nullptr);
  camera.motionEnabled = 1;
  size_t stackSize = 0;
  camera.onMotionPoll = [&] {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
      pthread_attr_getstacksize(&attributes, &stackSize);
      pthread_attr_destroy(&attributes);
    }
  };
  ASSERT_EQ(camera.Connect(0), 0);
  ASSERT_TRUE(eventually([&] { return camera.motionPolls.load() >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(camera.motionPolls, 1);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(camera.Disconnect(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));
  EXPECT_EQ(camera.motionPolls, 1);
#if defined(__SANITIZE_THREAD__)
  EXPECT_GE(stackSize, 262144u);  // ThreadSanitizer enlarges every thread's stack
#else
  EXPECT_EQ(stackSize, 262144u);
#endif
}

}  // namespace
