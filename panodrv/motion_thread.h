#pragma once
// CNCMotionThread: the polling thread of one camera. It exists while at least one stream of the
// camera is connected; the camera owns it, and destroying it ends the thread and waits for it.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

class CNetworkCamera;

class CNCMotionThread {
 public:
  // Starts the thread (256 KiB of stack) when camera is not null. A thread that cannot be started
  // raises boost::thread_resource_error.
  explicit CNCMotionThread(CNetworkCamera* camera);
  // Asks the thread to stop unless it has finished, and waits until it has ended.
  virtual ~CNCMotionThread();
  CNCMotionThread(const CNCMotionThread&) = delete;
  CNCMotionThread& operator=(const CNCMotionThread&) = delete;

  void RequestStop();
  bool IsStopRequested();

  CNetworkCamera* Camera() const { return camera; }

 private:
  friend int motion_thread_main(CNCMotionThread* self);
  // Sleeps until the stop is requested or milliseconds have passed.
  void SleepUnlessStopped(long milliseconds);
  bool IsFinished();

  bool stopRequested = false;
  boost::mutex stopMutex;
  boost::condition_variable stopSignal;  // wakes the pacing sleep at once when the stop comes
  bool finished = false;
  boost::mutex finishedMutex;
  boost::thread thread;
  CNetworkCamera* camera = nullptr;
};

// The thread function: one polling cycle a second until the stop is requested; returns 1.
int motion_thread_main(CNCMotionThread* self);

// One polling cycle of the camera; called only by motion_thread_main.
void PollOnce(CNetworkCamera* camera);
