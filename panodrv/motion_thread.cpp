#include "panodrv/motion_thread.h"

#include <exception>

#include "panodrv/network_camera.h"
#include "panodrv/plugin_thread.h"
#include "panodrv/poll_clock.h"

namespace {
constexpr size_t kPollStackBytes = 262144;
constexpr uint64_t kOneSecond = 10000000;  // in file-time units
constexpr uint64_t kUnitsPerMillisecond = 10000;
}  // namespace

CNCMotionThread::CNCMotionThread(CNetworkCamera* camera) : camera(camera) {
  if (camera == nullptr) return;
  thread = panodrv::StartPluginThread(kPollStackBytes, [this] { motion_thread_main(this); });
}

CNCMotionThread::~CNCMotionThread() {
  if (!IsFinished()) RequestStop();
  if (thread.joinable()) thread.join();
}

void CNCMotionThread::RequestStop() {
  {
    boost::lock_guard<boost::mutex> lock(stopMutex);
    stopRequested = true;
    stopSignal.notify_all();
  }
  // A thread waiting for work waits on the camera's counter, not on stopSignal.
  if (camera != nullptr) camera->pollingWork.Notify();
}

bool CNCMotionThread::IsStopRequested() {
  boost::lock_guard<boost::mutex> lock(stopMutex);
  return stopRequested;
}

bool CNCMotionThread::IsFinished() {
  boost::lock_guard<boost::mutex> lock(finishedMutex);
  return finished;
}

void CNCMotionThread::SleepUnlessStopped(long milliseconds) {
  boost::unique_lock<boost::mutex> lock(stopMutex);
  if (stopRequested) return;
  camera->pollClock->Sleep(lock, stopSignal, stopRequested, milliseconds);
}

void CNCMotionThread::WaitUntilInstalled() {
  boost::unique_lock<boost::mutex> lock(stopMutex);
  while (!stopRequested && camera->motionThread.load() != this)
    stopSignal.wait_for(lock, boost::chrono::milliseconds(1));
}

int motion_thread_main(CNCMotionThread* self) {
  CNetworkCamera* camera = self->camera;
  panodrv::PollClock& clock = *camera->pollClock;
  self->WaitUntilInstalled();
  for (;;) {
    // Read before the stop and the work are looked at: whatever changes after this ends the wait
    // for work at once.
    const uint64_t seen = camera->pollingWork.Seen();
    if (self->IsStopRequested()) {
      boost::lock_guard<boost::mutex> lock(self->finishedMutex);
      self->finished = true;
      return 1;
    }
    if (!PollCycleHasWork(camera)) {
      // Nothing to poll and nothing to purge: no cycle a second just to find that out. The
      // thread resumes like a new connection, so the five-second step runs in its first two
      // cycles (an input switched on is registered at once).
      camera->lastSlowPoll = 0;
      clock.WaitForWork(camera->pollingWork, seen);
      continue;
    }
    const uint64_t started = clock.Now();
    try {
      PollOnce(camera);
    } catch (const std::exception&) {
      // A failed poll (out of memory in a camera class, say) loses this cycle only; escaping the
      // thread it would end the host's process.
    }
    const uint64_t ended = clock.Now();
    // A clock set back during the poll counts as no time spent, not as a very long poll.
    const uint64_t elapsed = ended > started ? ended - started : 0;
    if (elapsed >= kOneSecond) continue;  // a slow cycle starts the next one at once
    if (self->IsStopRequested()) continue;
    const long remaining = 1000 - static_cast<long>(elapsed / kUnitsPerMillisecond);
    if (remaining > 0) self->SleepUnlessStopped(remaining);
  }
}
