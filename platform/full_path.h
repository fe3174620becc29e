#pragma once
#include <string>

namespace platform {

// The absolute form of a folder path, of any length: relative to the current folder, "." and
// repeated or trailing separators folded away, and each ".." taken as the system takes it, from
// where the folder before it really lies (symbolic links followed); only where that folder does
// not exist is ".." folded by text. Other symbolic links stay as written, and the folder need not
// exist. The text's invalid UTF-8 bytes are dropped first; the result is the system's bytes. False,
// with `out` untouched, for an empty path or when the current folder is unknown.
bool resolveFullPath(const std::string& path, std::string& out);

}  // namespace platform
