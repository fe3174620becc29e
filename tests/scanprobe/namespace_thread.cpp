#include "namespace_thread.h"

#include <ifaddrs.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace scanprobe_test {

NamespaceThread::NamespaceThread() {
  thread_ = std::thread([this] { loop(); });
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return started_; });
}

NamespaceThread::~NamespaceThread() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void NamespaceThread::run(const std::function<void()>& job) {
  bool done = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back([&] {
      job();
      std::lock_guard<std::mutex> finished(mutex_);  // the job runs unlocked; its waiter reads done locked
      done = true;
    });
  }
  changed_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done; });
}

std::string NamespaceThread::shell(const std::string& command) {
  int status = -1;
  run([&] { status = std::system(command.c_str()); });
  return status == 0 ? std::string() : "'" + command + "' failed";
}

std::string NamespaceThread::strayInterfaces(const std::set<std::string>& ours) {
  std::string problem;
  run([&] {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
      problem = "getifaddrs failed";
      return;
    }
    std::set<std::string> stray;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      if (i->ifa_name != nullptr && std::strcmp(i->ifa_name, "lo") != 0 && ours.count(i->ifa_name) == 0) {
        stray.insert(i->ifa_name);
      }
    }
    freeifaddrs(list);
    for (const std::string& name : stray) problem += " " + name;
  });
  return problem;
}

void NamespaceThread::loop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (::unshare(CLONE_NEWNET) != 0) error_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    tid_ = ::syscall(SYS_gettid);
    started_ = true;
  }
  changed_.notify_all();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
    changed_.notify_all();
  }
}

}  // namespace scanprobe_test
