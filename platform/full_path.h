#pragma once
#include <string>

namespace platform {

// The absolute form of a folder path, resolved lexically against the current folder ("." and
// ".." folded, no symbolic link followed, no trailing separator), of any length. The folder need
// not exist. False, with `out` untouched, for an empty path or when the current folder is unknown.
bool resolveFullPath(const std::string& path, std::string& out);

}  // namespace platform
