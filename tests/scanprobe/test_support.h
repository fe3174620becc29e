#pragma once
// Shared pieces of the discovery tests: the isolation check that every broadcasting test runs
// first, loopback addresses of this test process, and a recorder for discovery callbacks.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/device_records.h"

namespace scanprobe_test {

// Empty when the network namespace holds nothing but "lo"; else why broadcasting is unsafe here.
std::string isolationProblem();

// Skips the calling test unless broadcasting can reach nothing but loopback.
#define SCANPROBE_REQUIRE_ISOLATION()                                                          \
  do {                                                                                         \
    const std::string problem = ::scanprobe_test::isolationProblem();                          \
    if (!problem.empty()) GTEST_SKIP() << "not broadcasting outside an isolated namespace: " << problem; \
  } while (0)

// A loopback address (network order) of its own for this process and index, so test processes
// running side by side in one namespace never bind the same address.
uint32_t loopbackAddress(unsigned index);
// Mask (network order) of the part that all loopbackAddress() values of this process share.
uint32_t processAddressMask();

inline uint32_t ipv4(const char* dotted) {
  in_addr a{};
  inet_pton(AF_INET, dotted, &a);
  return a.s_addr;
}

struct Report {
  DeviceDesc desc;
  void* user;
  unsigned localAddress;
};

// Collects discovery callbacks; pass it as the user value of recordCallback.
class Recorder {
 public:
  static int recordCallback(DeviceDesc* records, unsigned count, void* user, unsigned localAddress);

  std::vector<Report> reports() const;
  // Waits until at least n reports arrived or the time-out passes.
  bool waitFor(std::size_t n, std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> reports_;
};

}  // namespace scanprobe_test
