#pragma once
// The time source, the pacing sleep and the wait for work of a camera's polling thread, and the
// time source of its alarm and aux tables. Cameras use the system clock; a test hands a camera a
// clock of its own so that minutes of polling pass in milliseconds.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <cstdint>

#include "panodrv/wake_signal.h"

namespace panodrv {

class PollClock {
 public:
  virtual ~PollClock() = default;

  // The current time as a file time: 100-ns units since 1601-01-01 00:00 UTC.
  virtual uint64_t Now() = 0;

  // Waits up to `milliseconds` on `wake`, whose mutex `lock` holds, and returns early once `stop`
  // (guarded by that mutex) is set.
  virtual void Sleep(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake, const bool& stop,
                     long milliseconds) = 0;

  // The polling thread's wait while a cycle would have nothing to do: until `work` has moved past
  // `seen`. No time passes on the clock's account; a test clock may watch the thread wait here.
  virtual void WaitForWork(ChangeCounter& work, uint64_t seen) { work.WaitPast(seen); }
};

// platform::systemTimeAsFileTime() and real waits. One object for the whole library; never destroyed
// while a camera may use it.
PollClock& systemPollClock();

}  // namespace panodrv
