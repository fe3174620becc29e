#pragma once

namespace panodrv {

// Writes `source` into `destination` with every occurrence of `token` replaced by `value`.
// `destination` may be the very buffer `source` points into; the caller makes it large enough
// for the result. Answers the number of replacements (callers build URL templates and ignore it).
int ReplaceToken(const char* source, const char* token, const char* value, char* destination);

}  // namespace panodrv
