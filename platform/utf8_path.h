#pragma once
#include <string>

namespace platform {

// Paths inside the layer are UTF-8. Before a path reaches the system, bytes that do not form a
// valid UTF-8 sequence (overlong forms, surrogate code points, values above U+10FFFF, truncated
// sequences) are dropped; everything valid passes unchanged.
std::string cleanUtf8(const std::string& text);

}  // namespace platform
