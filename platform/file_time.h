#pragma once
#include <cstdint>

namespace platform {

// The system clock as a Windows file time: 100-ns units since 1601-01-01 00:00 UTC.
uint64_t systemTimeAsFileTime();

}  // namespace platform
