#include "platform/folder_search.h"

#include <dirent.h>
#include <fnmatch.h>

#include <memory>

#include "platform/utf8_text.h"

namespace platform {

std::vector<std::string> findFolderEntries(const std::string& folder, const char* pattern) {
  std::vector<std::string> names;
  std::string systemFolder = cleanUtf8(folder);
  if (systemFolder.empty()) systemFolder = "/";  // the pattern alone names the root folder
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(systemFolder.c_str()), closedir);
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    if (fnmatch(pattern, entry->d_name, 0) == 0) names.push_back(cleanUtf8(entry->d_name));
  }
  return names;
}

}  // namespace platform
