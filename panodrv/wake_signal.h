#pragma once
// A condition that one thread sleeps on until another changes what it waits for. A changer makes
// its change (to atomics the condition reads) and then calls Notify; a sleeper tests the condition
// under the signal's lock, so a change between its test and its sleep is never missed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace panodrv {

class WakeSignal {
 public:
  void Notify() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    changed_.notify_all();
  }

  // Sleeps until `ready` holds.
  template <class Ready>
  void Wait(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, ready);
  }

  // Sleeps until `ready` holds or `limit` has passed; answers `ready`.
  template <class Ready>
  bool WaitFor(std::chrono::milliseconds limit, Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, ready);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

// A count of changes, for a sleeper whose condition cannot be tested under WakeSignal's lock (it
// takes locks of its own that changers may hold while they notify). The sleeper reads Seen()
// first, then tests its condition, and sleeps with WaitPast(seen) when there is nothing to do: a
// change made after Seen() was read has moved the count, so the wait ends at once and none is
// missed. A changer makes its change, then calls Notify.
class ChangeCounter {
 public:
  uint64_t Seen() const { return count_.load(); }

  void Notify() {
    ++count_;
    signal_.Notify();
  }

  void WaitPast(uint64_t seen) {
    signal_.Wait([this, seen] { return count_.load() != seen; });
  }

 private:
  std::atomic<uint64_t> count_{0};
  WakeSignal signal_;
};

}  // namespace panodrv
