#pragma once
// Counts heap allocations made by the calling thread, so a test can prove a path allocates nothing.
#include <cstddef>

namespace test_support {
size_t allocationsOnThisThread();
}
