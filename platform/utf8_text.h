#pragma once
#include <string>

namespace platform {

// Text inside the layer is UTF-8. A byte that does not begin a valid sequence (overlong forms,
// surrogate code points, values above U+10FFFF, truncated sequences) is replaced by
// `replacement`; everything valid passes unchanged.
std::string replaceInvalidUtf8(const std::string& text, const std::string& replacement);

// Before a path reaches the system its invalid bytes are dropped.
inline std::string cleanUtf8(const std::string& text) { return replaceInvalidUtf8(text, std::string()); }

}  // namespace platform
