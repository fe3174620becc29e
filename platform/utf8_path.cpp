#include "platform/utf8_path.h"

#include <boost/locale/encoding_utf.hpp>

namespace platform {

std::string cleanUtf8(const std::string& text) {
  return boost::locale::conv::utf_to_utf<char>(text, boost::locale::conv::skip);
}

}  // namespace platform
