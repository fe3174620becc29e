#include "platform/folder_search.h"

#include <dirent.h>
#include <fnmatch.h>

#include <memory>

namespace platform {

std::vector<std::string> findFolderEntries(const std::string& systemFolder, const char* pattern) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(systemFolder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    if (fnmatch(pattern, entry->d_name, 0) == 0) names.emplace_back(entry->d_name);
  }
  return names;
}

}  // namespace platform
