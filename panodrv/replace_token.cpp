#include "panodrv/replace_token.h"

#include <cstring>
#include <string>
#include <vector>

namespace panodrv {

int ReplaceToken(const char* source, const char* token, const char* value, char* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  if (value == nullptr) value = "";
  // The result is built apart from both buffers, so a destination that overlaps the source is
  // never read after it has been written.
  std::string result;
  int count = 0;
  const size_t tokenLength = token ? std::strlen(token) : 0;
  if (tokenLength == 0) {
    result = source;
  } else {
    const char* rest = source;
    for (const char* hit; (hit = std::strstr(rest, token)) != nullptr; rest = hit + tokenLength) {
      result.append(rest, hit);
      result.append(value);
      ++count;
    }
    result.append(rest);
  }
  std::memcpy(destination, result.c_str(), result.size() + 1);
  return count;
}

std::string FillTemplate(const std::string& source,
                         std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string text = source;
  for (const auto& [token, value] : values) {
    const size_t tokenLength = token ? std::strlen(token) : 0;
    size_t count = 0;
    if (tokenLength > 0) {
      for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + tokenLength)) ++count;
    }
    std::vector<char> out(text.size() + count * value.size() + 1);
    ReplaceToken(text.c_str(), token, value.c_str(), out.data());
    text = out.data();
  }
  return text;
}

}  // namespace panodrv
