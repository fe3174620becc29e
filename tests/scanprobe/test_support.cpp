#include "test_support.h"

#include <ifaddrs.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <set>

namespace scanprobe_test {

std::string isolationProblem() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "getifaddrs failed";
  std::set<std::string> others;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_name != nullptr && std::strcmp(i->ifa_name, "lo") != 0) others.insert(i->ifa_name);
  }
  freeifaddrs(list);
  if (others.empty()) return {};
  std::string text = "interfaces besides lo:";
  for (const std::string& name : others) text += " " + name;
  return text;
}

uint32_t loopbackAddress(unsigned index) {
  const unsigned pid = static_cast<unsigned>(getpid());
  const uint8_t bytes[4] = {127, static_cast<uint8_t>(1 + (pid >> 8) % 254), static_cast<uint8_t>(pid),
                            static_cast<uint8_t>(1 + index % 254)};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

uint32_t processAddressMask() {
  const uint8_t bytes[4] = {255, 255, 255, 0};
  uint32_t mask;
  std::memcpy(&mask, bytes, 4);
  return mask;
}

int Recorder::recordCallback(DeviceDesc* records, unsigned count, void* user, unsigned localAddress) {
  auto* self = static_cast<Recorder*>(user);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    for (unsigned i = 0; i < count; ++i) {
      self->reports_.push_back(Report{records[i], user, localAddress});
    }
  }
  self->changed_.notify_all();
  return 0;
}

std::vector<Report> Recorder::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

bool Recorder::waitFor(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return reports_.size() >= n; });
}

}  // namespace scanprobe_test
