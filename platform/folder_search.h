#pragma once
#include <string>
#include <vector>

namespace platform {

// The entries of a folder whose names match a shell pattern such as "*.so", in the order the
// system lists them. Nothing is filtered beyond the name: a sub-folder named like a match is
// listed too. Folder and names are the system's bytes, used and answered unchanged (a name need
// not be valid UTF-8). Empty when the folder cannot be read or nothing matches.
std::vector<std::string> findFolderEntries(const std::string& systemFolder, const char* pattern);

}  // namespace platform
