#pragma once
// One firmware upgrade in progress: the camera it goes to, the chunk it expects next, and the
// hand-over of the camera plugin's result from the plugin's thread to the waiting request.
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <chrono>
#include <cstdint>

#include "common/camera_abi.h"
#include "devhost/network_camera.h"

namespace DevHost {

class PluginMan;

class UpgradeSession {
 public:
  // Takes the camera over: the session quits and deletes it when it ends.
  UpgradeSession(INetworkCamera* camera, int32_t fileSize);
  // Ends the upgrade: no result reaches it any more, and its camera is quit and deleted. Never
  // runs under the upgrade mutex, since a camera plugin's Quit may wait for a thread that is
  // itself waiting for that mutex in the result callback.
  ~UpgradeSession();
  UpgradeSession(const UpgradeSession&) = delete;
  UpgradeSession& operator=(const UpgradeSession&) = delete;

  INetworkCamera* camera() const { return camera_; }

  // Hands the camera the result callback with a context that reaches this session of `manager`
  // under `id` for as long as the session lives, and a stale "not found" afterwards.
  void attachResultCallback(PluginMan* manager, int32_t id);

  // Stores a camera result and wakes the waiting request.
  void deliverResult(int32_t result);
  // Waits for the camera result of the chunk just sent and takes it (clearing the done flag);
  // false when none came within `limit`.
  bool awaitResult(std::chrono::milliseconds limit, int32_t& result);

  // The fields below are guarded by the manager's upgrade mutex.
  // Chunk number the next "UpgradeChunk" must carry.
  int32_t expectedChunk = 1;
  const int32_t fileSize;
  // The upgrade's lock: set by the one request that is sending a chunk of this upgrade, which
  // alone may then move the upgrade on; any other request for it is refused meanwhile. A flag
  // under the upgrade mutex rather than a mutex of its own, so that no request ever holds a
  // lock while it waits for the camera.
  bool sending = false;
  // File time (100 ns units) at which the last chunk finished waiting; 0 before the first one.
  uint64_t lastActivity = 0;

 private:
  INetworkCamera* camera_;
  boost::mutex resultMutex_;
  boost::condition_variable resultReady_;
  int32_t cameraResult_ = 0;
  bool done_ = false;
  // What the camera plugin gets as the callback context: a process-wide token, never an address,
  // so a plugin that calls back late (after the session ended, or the manager is gone) reads no
  // freed memory. 0 until attached.
  uint64_t callbackToken_ = 0;
};

// The current system time as a file time: 100 ns units since 1601-01-01.
uint64_t upgradeClockNow();
// How long a request waits for the camera plugin's result of one chunk.
std::chrono::milliseconds upgradeResultWait();

// Test hooks: a clock in place of the system time (null restores it), and a shorter wait.
void setUpgradeClockForTests(uint64_t (*clock)());
void setUpgradeResultWaitForTests(std::chrono::milliseconds limit);

}  // namespace DevHost
