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
  // Built in static storage and never destroyed: no heap block is left behind when the library is
  // unloaded, and the clock stays valid for a polling thread still running at process exit.
  alignas(SystemPollClock) static unsigned char storage[sizeof(SystemPollClock)];
  static PollClock* const clock = new (storage) SystemPollClock;
  return *clock;
}

}  // namespace panodrv
