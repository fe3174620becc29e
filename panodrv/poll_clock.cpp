#include "panodrv/poll_clock.h"

#include <boost/chrono/duration.hpp>
#include <new>

#include "platform/file_time.h"

namespace panodrv {

namespace {

class SystemPollClock final : public PollClock {
 public:
  uint64_t Now() override { return platform::systemTimeAsFileTime(); }

  void Sleep(boost::unique_lock<boost::mutex>& lock, boost::condition_variable& wake, const bool& stop,
             long milliseconds) override {
    // The predicate form re-waits after spurious wake-ups for the time that is left.
    wake.wait_for(lock, boost::chrono::milliseconds(milliseconds), [&stop] { return stop; });
  }
};

}  // namespace

PollClock& systemPollClock() {
  // Function-local and trivially destructible in effect: it holds no state, so a polling thread of a
  // camera that outlives static destruction still finds a valid object. It lives in the library's
  // own static storage, not on the heap, so unloading the library leaves nothing behind.
  alignas(SystemPollClock) static unsigned char storage[sizeof(SystemPollClock)];
  static SystemPollClock* const clock = new (storage) SystemPollClock;
  return *clock;
}

}  // namespace panodrv
