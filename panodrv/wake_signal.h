#pragma once
// A condition that one thread sleeps on until another changes what it waits for. A changer makes
// its change (to atomics the condition reads) and then calls Notify; a sleeper tests the condition
// under the signal's lock, so a change between its test and its sleep is never missed.
#include <chrono>
#include <condition_variable>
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

}  // namespace panodrv
