#include "devhost/depl_json_reader.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstring>

namespace DevHost {

DeplParams readDeplParams(const char* json) {
  DeplParams params;
  if (json == nullptr) return params;
  rapidjson::Document doc;
  // Iterative parsing: a hostile body nested thousands deep must not exhaust the host's stack.
  doc.Parse<rapidjson::kParseIterativeFlag>(json);
  if (doc.HasParseError() || !doc.IsObject()) return params;
  for (const auto& member : doc.GetObject()) {
    const rapidjson::Value& value = member.value;
    // Names and values end at an embedded NUL, as 8-bit C texts do on the host side.
    std::string name(member.name.GetString());
    if (value.IsString()) {
      params.emplace_back(std::move(name), std::string(value.GetString()));
    } else if (value.IsNumber() || value.IsBool()) {
      rapidjson::StringBuffer text;
      rapidjson::Writer<rapidjson::StringBuffer> writer(text);
      value.Accept(writer);
      params.emplace_back(std::move(name), std::string(text.GetString(), text.GetSize()));
    }
  }
  return params;
}

size_t dottedPieceCount(const std::string& text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '.')) + 1;
}

bool readDottedAddress(const std::string& text, uint32_t& address) {
  address = 0;
  uint8_t bytes[4];
  size_t pos = 0;
  for (int i = 0; i < 4; ++i) {
    size_t end = text.find('.', pos);
    if (end == std::string::npos) {
      if (i < 3) return false;  // fewer than four pieces
      end = text.size();
    }
    // Plain decimal 0 to 255, as the socket library reads a dotted address: no sign, no blank,
    // no leading zero (which other readers take for octal).
    const size_t length = end - pos;
    if (length == 0 || length > 3 || (length > 1 && text[pos] == '0')) return false;
    unsigned value = 0;
    for (size_t k = pos; k < end; ++k) {
      const char c = text[k];
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 255) return false;
    bytes[i] = static_cast<uint8_t>(value);
    pos = end + 1;
  }
  std::memcpy(&address, bytes, sizeof address);
  return true;
}

std::string cutAddressSuffix(const std::string& text) {
  std::string cut = text.substr(0, text.find('/'));
  return cut.substr(0, cut.find(':'));
}

}  // namespace DevHost
