#pragma once

#include <initializer_list>
#include <string>
#include <utility>

namespace panodrv {

// Writes `source` into `destination` with every occurrence of `token` replaced by `value`.
// `destination` may be the very buffer `source` points into; the caller makes it large enough
// for the result. Answers the number of replacements (callers build URL templates and ignore it).
int ReplaceToken(const char* source, const char* token, const char* value, char* destination);

// `source` with each token replaced by its value, one pair after the other, in a buffer sized for
// every occurrence (URL templates filled with host- and camera-given texts).
std::string FillTemplate(const std::string& source,
                         std::initializer_list<std::pair<const char*, std::string>> values);

}  // namespace panodrv
