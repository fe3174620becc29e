#pragma once
// CNCMotionThread: the polling thread of one camera. It exists while at least one stream of the
// camera is connected; the camera owns it, and destroying it ends the thread and waits for it.
//
// A cycle starts once a second (by the camera's poll clock), or at once when the previous cycle
// took a second or more. While a cycle would have nothing to do (PollCycleHasWork), the thread runs
// none and waits without waking up until the camera's pollingWork moves; the next cycle then starts
// at once and, as after a new connection, runs the five-second step in its first two cycles. A
// stop request ends the loop within the cycle in progress: as soon as the camera's poll in progress
// returns, or at once when the thread is sleeping between cycles or waiting for work.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

class CNetworkCamera;

class CNCMotionThread {
 public:
  // Starts the thread (256 KiB of stack) when camera is not null. A thread that cannot be started
  // raises boost::thread_resource_error.
  explicit CNCMotionThread(CNetworkCamera* camera);
  // Asks the thread to stop unless it has finished, and waits until it has ended. Must not run on
  // the polling thread itself (from inside a poll or a host callback fired by one).
  virtual ~CNCMotionThread();
  CNCMotionThread(const CNCMotionThread&) = delete;
  CNCMotionThread& operator=(const CNCMotionThread&) = delete;

  void RequestStop();
  bool IsStopRequested();

  CNetworkCamera* Camera() const { return camera; }

 private:
  friend int motion_thread_main(CNCMotionThread* self);
  // Sleeps on the camera's poll clock until the stop is requested or milliseconds have passed.
  void SleepUnlessStopped(long milliseconds);
  bool IsFinished();
  // The thread starts inside the constructor, before the camera has stored this object; a first
  // cycle run before that would find "no motion thread" and be lost.
  void WaitUntilInstalled();

  bool stopRequested = false;
  boost::mutex stopMutex;
  boost::condition_variable stopSignal;  // wakes the pacing sleep at once when the stop comes
  bool finished = false;
  boost::mutex finishedMutex;
  boost::thread thread;
  CNetworkCamera* camera = nullptr;
};

// The thread function: one polling cycle a second while there is work, until the stop is
// requested; returns 1.
int motion_thread_main(CNCMotionThread* self);

// Whether a polling cycle of the camera would do more than bookkeeping: call something on the
// camera or report something to the host. True while motion or input polling is on, or while the
// alarm or aux table holds an entry that its purge may withdraw one day. Without work a cycle would
// only ask whether a stream is connected and keep lastSlowPoll.
bool PollCycleHasWork(CNetworkCamera* camera);

// One polling cycle of the camera: the five-second step when it is due (input and motion area
// registration, purge of stale alarm and aux entries), then the motion and input polls. Called only
// by motion_thread_main.
void PollOnce(CNetworkCamera* camera);
