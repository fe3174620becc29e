#pragma once
// A thread inside a network namespace of its own, for tests that join namespaces with veth links:
// run() executes a job there (sockets made by it belong to that namespace) and waits for it.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace scanprobe_test {

class NamespaceThread {
 public:
  NamespaceThread();
  ~NamespaceThread();
  NamespaceThread(const NamespaceThread&) = delete;
  NamespaceThread& operator=(const NamespaceThread&) = delete;

  // Empty when the namespace was made; else why not.
  const std::string& error() const { return error_; }
  // The thread's id: `ip link ... netns <tid>` moves an interface into its namespace.
  long tid() const { return tid_; }

  void run(const std::function<void()>& job);
  // Runs a shell command in the namespace; empty when it succeeded.
  std::string shell(const std::string& command);
  // Empty when the namespace holds only lo and the named interfaces; else the others' names.
  std::string strayInterfaces(const std::set<std::string>& ours);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
  bool quit_ = false;
  std::string error_;
  long tid_ = 0;
  std::thread thread_;
};

}  // namespace scanprobe_test
