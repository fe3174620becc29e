#include "platform/utf8_text.h"

#include <boost/locale/utf.hpp>

namespace platform {

// Boost.Locale's decoder judges each sequence (overlong forms, surrogates, values above
// U+10FFFF and truncation all count as invalid). On an invalid sequence only its first byte is
// replaced and decoding resumes right after it: utf_to_utf's skip mode would also swallow the
// valid byte that revealed a truncated sequence ("a\xE6\x97" "b" would lose the "b").
std::string replaceInvalidUtf8(const std::string& text, const std::string& replacement) {
  using Traits = boost::locale::utf::utf_traits<char>;
  std::string clean;
  clean.reserve(text.size());
  auto it = text.begin();
  while (it != text.end()) {
    auto next = it;
    const boost::locale::utf::code_point point = Traits::decode(next, text.end());
    if (point == boost::locale::utf::illegal || point == boost::locale::utf::incomplete) {
      clean += replacement;
      ++it;
      continue;
    }
    clean.append(it, next);
    it = next;
  }
  return clean;
}

}  // namespace platform
