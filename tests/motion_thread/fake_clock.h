#pragma once
// A poll clock that the test moves. A sleep of the polling thread advances it at once by the time
// asked for, so the thread runs cycles as fast as it can until the clock reaches the limit the test
// set; there the thread parks until the limit is raised or its stop is requested. A thread that
// waits for work lets no time pass, and the test can see it waiting.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "panodrv/poll_clock.h"

class FakeClock : public panodrv::PollClock {
 public:
  static constexpr uint64_t kSecond = 10000000;
  static constexpr uint64_t kMillisecond = 10000;
  // 2026-01-01 00:00 UTC as a file time: a realistic "now".
  static constexpr uint64_t kStart = 134115552000000000ULL;

  uint64_t Now() override { return now_.load(); }
  void Advance(uint64_t units) { now_ += units; }
  void SetBack(uint64_t units) { now_ -= units; }

  void Sleep(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake, const bool& stop,
             long milliseconds) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      sleeps_.push_back(milliseconds);
    }
    now_ += static_cast<uint64_t>(milliseconds) * kMillisecond;
    while (!stop && now_.load() >= limit_.load()) {
      SetParked(true);
      wake.wait_for(lock, boost::chrono::milliseconds(1));
    }
    SetParked(false);
  }

  void WaitForWork(panodrv::ChangeCounter& work, uint64_t seen) override {
    SetIdle(true);
    work.WaitPast(seen);
    SetIdle(false);
  }

  // Lets the polling thread run until the clock has reached `limit`.
  void RunUntil(uint64_t limit) { limit_ = limit; }

  // Waits (for real, at most 10 s) until the polling thread has parked at the limit.
  bool WaitParked() {
    std::unique_lock<std::mutex> guard(mutex_);
    return parkedSignal_.wait_for(guard, std::chrono::seconds(10),
                                  [this] { return parked_ && now_.load() >= limit_.load(); });
  }

  // Waits (for real, at most 10 s) until the polling thread waits for work for the nth time.
  bool WaitIdle(int nth = 1) {
    std::unique_lock<std::mutex> guard(mutex_);
    return parkedSignal_.wait_for(guard, std::chrono::seconds(10), [&] { return idle_ && idleWaits_ >= nth; });
  }

  std::vector<long> Sleeps() {
    std::lock_guard<std::mutex> guard(mutex_);
    return sleeps_;
  }

 private:
  void SetParked(bool parked) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (parked_ == parked) return;
    parked_ = parked;
    parkedSignal_.notify_all();
  }

  void SetIdle(bool idle) {
    std::lock_guard<std::mutex> guard(mutex_);
    idle_ = idle;
    if (idle) ++idleWaits_;
    parkedSignal_.notify_all();
  }

  std::atomic<uint64_t> now_{kStart};
  std::atomic<uint64_t> limit_{0};  // parks after the first sleep until the test says otherwise
  std::mutex mutex_;
  std::condition_variable parkedSignal_;
  bool parked_ = false;
  bool idle_ = false;
  int idleWaits_ = 0;
  std::vector<long> sleeps_;
};
