#include "multipart_parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace webproto {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Content-Length value: digits only, no sign, no overflow past the limit.
bool parseLength(std::string_view text, size_t limit, size_t& out, bool& tooLarge) {
  text = trim(text);
  if (text.empty()) return false;
  size_t value = 0;
  tooLarge = false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    if (value > (limit + 1) / 10 + 1) {
      tooLarge = true;
      continue;  // keep checking that the rest are digits
    }
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (value > limit) tooLarge = true;
  out = value;
  return true;
}

}  // namespace

std::string multipartBoundary(std::string_view contentType) {
  const size_t semicolon = contentType.find(';');
  const std::string_view type = trim(contentType.substr(0, semicolon));
  if (type.size() < 10 || !equalsNoCase(type.substr(0, 10), "multipart/")) return {};
  if (semicolon == std::string_view::npos) return {};
  std::string_view params = contentType.substr(semicolon + 1);
  while (!params.empty()) {
    const size_t next = params.find(';');
    std::string_view param = trim(params.substr(0, next));
    params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
    const size_t eq = param.find('=');
    if (eq == std::string_view::npos || !equalsNoCase(trim(param.substr(0, eq)), "boundary")) continue;
    std::string_view value = trim(param.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // A boundary is at most 70 characters; anything longer is not one a camera would send.
    if (value.empty() || value.size() > 200) return {};
    return std::string(value);
  }
  return {};
}

MultipartParser::MultipartParser(std::string boundary, size_t maxPartSize, PartSink sink, void* context)
    : boundary_(std::move(boundary)), delimiter_("--" + boundary_), maxPart_(maxPartSize), sink_(sink),
      context_(context) {
  line_.reserve(kMaxLine);
}

MultipartParser::Status MultipartParser::deliver(const uint8_t* data, size_t size) {
  garbage_ = 0;
  state_ = State::kDelimiter;
  if (size == 0) return kMore;  // an empty part carries no picture
  ++parts_;
  return sink_(context_, data, size) ? kMore : kStopped;
}

// A line that starts with the closing delimiter closes the stream whatever follows on it, so that a
// line is judged the same whether its end has arrived or not. A line whose end has not arrived
// counts as closing only when onLine would judge it so however it ends: with a boundary of dashes
// the start of a "--" + boundary line can also read as the boundary form's closing delimiter.
bool MultipartParser::isClosingDelimiter(std::string_view line) const {
  const auto closesAfter = [&](const std::string& delimiter) {
    return trim(line.substr(delimiter.size())).substr(0, 2) == "--";
  };
  if (line.size() >= delimiter_.size() && line.compare(0, delimiter_.size(), delimiter_) == 0) {
    return closesAfter(delimiter_);
  }
  if (line.size() < delimiter_.size() && delimiter_.compare(0, line.size(), line) == 0) return false;
  return boundary_.size() > 2 && boundary_.compare(0, 2, "--") == 0 && line.size() >= boundary_.size() &&
         line.compare(0, boundary_.size(), boundary_) == 0 && closesAfter(boundary_);
}

MultipartParser::Status MultipartParser::onLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (state_ == State::kDelimiter) {
    // Cameras write the delimiter as "--" + boundary, some with the dashes already in the
    // boundary parameter; both forms are taken.
    std::string_view used;
    if (line.size() >= delimiter_.size() && line.compare(0, delimiter_.size(), delimiter_) == 0) {
      used = std::string_view(delimiter_);
    } else if (boundary_.size() > 2 && boundary_.compare(0, 2, "--") == 0 && line.size() >= boundary_.size() &&
               line.compare(0, boundary_.size(), boundary_) == 0) {
      used = std::string_view(boundary_);
    }
    if (!used.empty()) {
      std::string_view rest = trim(line.substr(used.size()));
      if (rest.substr(0, 2) == "--") {
        state_ = State::kDone;
        return kEnd;
      }
      if (rest.empty()) {
        scanFor_ = "\r\n";
        scanFor_ += used;
        state_ = State::kHeaders;
        headerBytes_ = 0;
        haveLength_ = false;
        length_ = 0;
        return kMore;
      }
    }
    garbage_ += line.size() + 1;
    return garbage_ > kMaxGarbage ? kMalformed : kMore;
  }
  // Header lines of a part.
  headerBytes_ += line.size() + 1;
  if (headerBytes_ > kMaxHeaderBlock) return kMalformed;
  if (line.empty()) {
    if (haveLength_) {
      state_ = State::kBodySized;
      if (length_ == 0) return deliver(nullptr, 0);
      body_.clear();
    } else {
      state_ = State::kBodyScan;
      body_.clear();
      scanned_ = 0;
    }
    return kMore;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return kMalformed;
  if (equalsNoCase(trim(line.substr(0, colon)), "Content-Length")) {
    bool tooLarge = false;
    if (!parseLength(line.substr(colon + 1), maxPart_, length_, tooLarge)) return kMalformed;
    if (tooLarge) return kOversized;
    haveLength_ = true;
  }
  return kMore;
}

MultipartParser::Status MultipartParser::feedSized(const uint8_t*& p, const uint8_t* end) {
  const size_t available = static_cast<size_t>(end - p);
  if (body_.empty() && available >= length_) {
    const uint8_t* start = p;
    p += length_;
    return deliver(start, length_);
  }
  const size_t take = std::min(available, length_ - body_.size());
  if (body_.capacity() < length_) body_.reserve(length_);
  body_.insert(body_.end(), p, p + take);
  p += take;
  if (body_.size() < length_) return kMore;
  Status s = deliver(body_.data(), body_.size());
  body_.clear();
  return s;
}

MultipartParser::Status MultipartParser::feedScan(const uint8_t*& p, const uint8_t* end) {
  const size_t need = scanFor_.size();
  if (body_.empty()) {
    // Fast path: the whole part is inside this block.
    const void* hit = memmem(p, static_cast<size_t>(end - p), scanFor_.data(), need);
    if (hit != nullptr) {
      const uint8_t* at = static_cast<const uint8_t*>(hit);
      if (static_cast<size_t>(at - p) > maxPart_) return kOversized;
      const uint8_t* start = p;
      p = at + 2;  // the delimiter line is read next
      return deliver(start, static_cast<size_t>(at - start));
    }
  }
  // Gather, and search only what could hold a delimiter that was not searched yet.
  const size_t old = body_.size();
  const size_t room = maxPart_ + need - old;
  const size_t take = std::min(static_cast<size_t>(end - p), room);
  body_.insert(body_.end(), p, p + take);
  const size_t from = scanned_ >= need ? scanned_ - need + 1 : 0;
  const void* hit = memmem(body_.data() + from, body_.size() - from, scanFor_.data(), need);
  if (hit == nullptr) {
    p += take;
    scanned_ = body_.size();
    if (body_.size() >= maxPart_ + need) return kOversized;
    return kMore;
  }
  const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(hit) - body_.data());
  if (at > maxPart_) return kOversized;
  // What follows the delimiter's leading line end is the delimiter line, read next. The match
  // was not complete in the bytes gathered before, so at most a prefix of it lies there.
  if (at + 2 >= old) {
    p += at + 2 - old;
  } else {
    line_.assign(reinterpret_cast<const char*>(body_.data()) + at + 2, old - (at + 2));
  }
  Status s = deliver(body_.data(), at);
  body_.clear();
  scanned_ = 0;
  return s;
}

MultipartParser::Status MultipartParser::feed(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* const end = data + size;
  while (p < end) {
    switch (state_) {
      case State::kDone:
        return kEnd;
      case State::kDelimiter:
      case State::kHeaders: {
        const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
        const uint8_t* stop = lf != nullptr ? static_cast<const uint8_t*>(lf) : end;
        if (line_.size() + static_cast<size_t>(stop - p) > kMaxLine) return kMalformed;
        line_.append(reinterpret_cast<const char*>(p), static_cast<size_t>(stop - p));
        if (lf == nullptr) {
          // The closing delimiter may be the stream's last bytes, without a line end.
          if (state_ == State::kDelimiter && isClosingDelimiter(line_)) {
            state_ = State::kDone;
            return kEnd;
          }
          return kMore;
        }
        p = stop + 1;
        Status s = onLine(line_);
        line_.clear();
        if (s != kMore) return s;
        break;
      }
      case State::kBodySized: {
        Status s = feedSized(p, end);
        if (s != kMore) return s;
        break;
      }
      case State::kBodyScan: {
        Status s = feedScan(p, end);
        if (s != kMore) return s;
        break;
      }
    }
  }
  return state_ == State::kDone ? kEnd : kMore;
}

}  // namespace webproto
