#include "platform/file_time.h"

#include <chrono>

namespace platform {

namespace {
// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
}  // namespace

uint64_t systemTimeAsFileTime() {
  const auto sinceUnix = std::chrono::system_clock::now().time_since_epoch();
  const auto units = std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10000000>>>(sinceUnix);
  return kUnixEpochAsFileTime + static_cast<uint64_t>(units.count());
}

}  // namespace platform
