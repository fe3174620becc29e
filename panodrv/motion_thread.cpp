#include "panodrv/motion_thread.h"

#include "panodrv/network_camera.h"
#include "platform/file_time.h"

namespace {
constexpr long kPollStackBytes = 262144;
constexpr uint64_t kOneSecond = 10000000;  // in FILETIME units
}  // namespace

CNCMotionThread::CNCMotionThread(CNetworkCamera* camera) : camera(camera) {
  if (camera == nullptr) return;
  boost::thread::attributes attributes;
  attributes.set_stack_size(kPollStackBytes);
  thread = boost::thread(attributes, [this] { motion_thread_main(this); });
}

CNCMotionThread::~CNCMotionThread() {
  if (!IsFinished()) RequestStop();
  if (thread.joinable()) thread.join();
}

void CNCMotionThread::RequestStop() {
  boost::lock_guard<boost::mutex> lock(stopMutex);
  stopRequested = true;
  stopSignal.notify_all();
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
  stopSignal.wait_for(lock, boost::chrono::milliseconds(milliseconds), [this] { return stopRequested; });
}

int motion_thread_main(CNCMotionThread* self) {
  for (;;) {
    if (self->IsStopRequested()) {
      boost::lock_guard<boost::mutex> lock(self->finishedMutex);
      self->finished = true;
      return 1;
    }
    const uint64_t started = platform::systemTimeAsFileTime();
    PollOnce(self->camera);
    const uint64_t now = platform::systemTimeAsFileTime();
    const uint64_t elapsed = now > started ? now - started : 0;
    // A cycle of a second or more starts the next one at once.
    if (elapsed >= kOneSecond) continue;
    if (self->IsStopRequested()) continue;
    const long remaining = 1000 - static_cast<long>(elapsed / 10000);
    if (remaining > 0) self->SleepUnlessStopped(remaining);
  }
}

// The polling work itself (motion, inputs, the five-second step) comes with the camera classes'
// polls; until then a cycle only checks that the camera still wants polling.
void PollOnce(CNetworkCamera* camera) {
  if (camera == nullptr || camera->motionThread.load() == nullptr) return;
  if (!camera->IsCamConnected()) camera->lastSlowPoll = 0;
}
