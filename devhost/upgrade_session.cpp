#include "devhost/upgrade_session.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "devhost/plugin_man.h"

namespace DevHost {

namespace {

// A request gives up on a camera plugin that never reports the outcome of a chunk after this
// long. One chunk's transfer normally reports within seconds; a minute leaves room for a slow link
// and still frees the deployment client's request and the camera.
constexpr std::chrono::milliseconds kDefaultResultWait{60000};

// Seconds between 1601-01-01 (file time) and 1970-01-01 (system clock), in 100 ns units.
constexpr uint64_t kFileTimeAtUnixEpoch = 116444736000000000ULL;

std::atomic<uint64_t (*)()> g_clockForTests{nullptr};
std::atomic<int64_t> g_resultWaitMs{kDefaultResultWait.count()};

// Callback contexts in use, process-wide: token -> (manager, upgrade id). Tokens are never reused,
// so a late result from a camera whose session ended finds nothing, even under a new manager with
// the same ids. Never destroyed: a plugin thread may still call in while the process exits.
struct CallbackTokens {
  std::mutex mutex;
  uint64_t next = 1;
  std::map<uint64_t, std::pair<PluginMan*, int32_t>> entries;
};

CallbackTokens& tokens() {
  static CallbackTokens* instance = new CallbackTokens;
  return *instance;
}

void printLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

uint64_t upgradeClockNow() {
  if (uint64_t (*clock)() = g_clockForTests.load()) return clock();
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(since);
  return kFileTimeAtUnixEpoch + static_cast<uint64_t>(ticks.count());
}

std::chrono::milliseconds upgradeResultWait() { return std::chrono::milliseconds(g_resultWaitMs.load()); }

void setUpgradeClockForTests(uint64_t (*clock)()) { g_clockForTests.store(clock); }

void setUpgradeResultWaitForTests(std::chrono::milliseconds limit) { g_resultWaitMs.store(limit.count()); }

UpgradeSession::UpgradeSession(INetworkCamera* camera, int32_t fileSize) : fileSize(fileSize), camera_(camera) {}

UpgradeSession::~UpgradeSession() {
  if (callbackToken_ != 0) {
    CallbackTokens& all = tokens();
    std::lock_guard<std::mutex> guard(all.mutex);
    all.entries.erase(callbackToken_);
  }
  if (camera_ != nullptr) {
    camera_->Quit();
    delete camera_;
  }
}

void UpgradeSession::attachResultCallback(PluginMan* manager, int32_t id) {
  {
    CallbackTokens& all = tokens();
    std::lock_guard<std::mutex> guard(all.mutex);
    callbackToken_ = all.next++;
    all.entries.emplace(callbackToken_, std::make_pair(manager, id));
  }
  camera_->SetFwUploadClbk(&PluginMan::upgradeResultCallback,
                           reinterpret_cast<void*>(static_cast<uintptr_t>(callbackToken_)));
}

void UpgradeSession::deliverResult(int32_t result) {
  boost::mutex::scoped_lock guard(resultMutex_);
  cameraResult_ = result;
  done_ = true;
  resultReady_.notify_all();
}

bool UpgradeSession::awaitResult(std::chrono::milliseconds limit, int32_t& result) {
  boost::mutex::scoped_lock guard(resultMutex_);
  const auto deadline = boost::chrono::steady_clock::now() + boost::chrono::milliseconds(limit.count());
  while (!done_) {
    if (resultReady_.wait_until(guard, deadline) == boost::cv_status::timeout && !done_) return false;
  }
  done_ = false;
  result = cameraResult_;
  return true;
}

// Called by the camera plugin on its own thread. The token is only looked up, never read through;
// the token table's lock is held while the manager is used, so a manager that is being destroyed
// (which first forgets its tokens) is never reached.
int32_t DH_STDCALL PluginMan::upgradeResultCallback(void* /*context*/, int32_t result, void* user) {
  const uint64_t token = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(user));
  CallbackTokens& all = tokens();
  std::lock_guard<std::mutex> guard(all.mutex);
  const auto found = all.entries.find(token);
  if (found == all.entries.end()) {
    printLine("user_data Test failed");
    return 1;
  }
  found->second.first->noteUpgradeResult(found->second.second, result);
  return 1;
}

void PluginMan::noteUpgradeResult(int32_t id, int32_t result) {
  boost::mutex::scoped_lock lock(upgradeMutex_);
  const auto found = upgradeSessions_.find(id);
  if (found == upgradeSessions_.end()) {
    printLine("user_data Test failed");
    return;
  }
  UpgradeSession& session = *found->second;
  const char* address = session.camera()->GetIPAddr();
  std::printf("Firmware Upload of %s: Error = %d\n", address != nullptr ? address : "", static_cast<int>(result));
  std::fflush(stdout);
  session.deliverResult(result);
}

void PluginMan::finishUpgradeSend(int32_t id, const std::shared_ptr<UpgradeSession>& session, int32_t next,
                                  uint64_t activity) {
  std::shared_ptr<UpgradeSession> removed;  // let go after the mutex
  boost::mutex::scoped_lock lock(upgradeMutex_);
  session->sending = false;
  if (activity != 0) session->lastActivity = activity;
  if (next != 0) {
    session->expectedChunk = next;
    return;
  }
  const auto found = upgradeSessions_.find(id);
  if (found != upgradeSessions_.end() && found->second == session) {
    removed = std::move(found->second);
    upgradeSessions_.erase(found);
  }
}

void PluginMan::endUpgradeSessions() {
  {
    CallbackTokens& all = tokens();
    std::lock_guard<std::mutex> guard(all.mutex);
    for (auto it = all.entries.begin(); it != all.entries.end();) {
      it = it->second.first == this ? all.entries.erase(it) : std::next(it);
    }
  }
  std::map<int32_t, std::shared_ptr<UpgradeSession>> ending;
  {
    boost::mutex::scoped_lock lock(upgradeMutex_);
    ending.swap(upgradeSessions_);
  }
  ending.clear();
}

PluginMan::UpgradeTeardown::~UpgradeTeardown() { manager->endUpgradeSessions(); }

}  // namespace DevHost
