#include "platform/full_path.h"

#include <filesystem>
#include <system_error>

#include "platform/utf8_text.h"

namespace platform {

bool resolveFullPath(const std::string& path, std::string& out) {
  const std::string systemPath = cleanUtf8(path);
  if (systemPath.empty()) return false;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(systemPath, error);
  if (error) return false;
  std::string resolved = absolute.lexically_normal().string();
  while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
  out = resolved;
  return true;
}

}  // namespace platform
