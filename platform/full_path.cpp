#include "platform/full_path.h"

#include <filesystem>
#include <system_error>

#include "platform/utf8_text.h"

namespace platform {

namespace fs = std::filesystem;

bool resolveFullPath(const std::string& path, std::string& out) {
  const std::string text = cleanUtf8(path);
  if (text.empty()) return false;
  std::error_code error;
  fs::path resolved = text.front() == '/' ? fs::path("/") : fs::current_path(error);
  if (error) return false;
  for (const fs::path& part : fs::path(text)) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "/") continue;
    if (name != "..") {
      resolved /= part;
      continue;
    }
    // The system takes ".." from where the folder before it really lies, symbolic links
    // followed; folding it away by text would name another folder. A folder that does not exist
    // (or whose full path the system cannot give) is folded by text.
    const fs::path real = fs::canonical(resolved, error);
    resolved = error ? resolved.parent_path() : real.parent_path();
  }
  out = resolved.native();
  return true;
}

}  // namespace platform
