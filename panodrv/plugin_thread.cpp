#include "panodrv/plugin_thread.h"

#include <atomic>

namespace panodrv {

namespace {
std::atomic<int> failingStarts{0};
}  // namespace

boost::thread StartPluginThread(size_t stackBytes, std::function<void()> body) {
  for (int left = failingStarts.load(); left > 0;) {
    if (failingStarts.compare_exchange_weak(left, left - 1)) {
      throw boost::thread_resource_error(EAGAIN, "no thread to be had");
    }
  }
  boost::thread::attributes attributes;
  attributes.set_stack_size(stackBytes);
  return boost::thread(attributes, std::move(body));
}

bool JoinUnlessSelf(boost::thread& thread) {
  if (!thread.joinable()) return true;
  if (thread.get_id() == boost::this_thread::get_id()) return false;
  thread.join();
  return true;
}

void FailNextThreadStarts(int count) { failingStarts.store(count); }

}  // namespace panodrv
