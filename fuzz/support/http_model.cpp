/*
 * Works out in memory what each receive call must return for an answer cut into pieces, and builds
 * the request text to compare with. The pieces from readPieces are consumed through a position
 * that lasts between calls, so receive must be called in the same order as the client's calls.
 * Header end and content length do not last: each call finds them anew in its own bytes.
 */
#include "fuzz/support/http_model.h"

#include <algorithm>

namespace fuzz_support {
namespace {

constexpr char kContentLength[] = "Content-Length: ";
constexpr size_t kContentLengthSize = sizeof kContentLength - 1;

// Stops at the first character that is no digit: "12ab" gives 12, an empty text 0. The cap keeps
// the next multiplication by ten within 64 bits.
uint64_t leadingDecimal(const std::string& text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT64_C(1) << 60);
  }
  return value;
}

}  // namespace

HttpCall HttpAnswerModel::receive(int64_t capacity, int mode, bool opened) {
  HttpCall call;
  std::string& buf = call.data;
  int64_t expected = -1;
  int32_t headerEnd = 0;
  bool judged = false;
  for (;;) {
    // One byte is kept for the closing zero, so capacity 10 takes at most 9 bytes, and 1 or less
    // takes none. A full buffer is tested before the close and so ends with result 1.
    const int64_t space = capacity - static_cast<int64_t>(buf.size()) - 1;
    if (space < 1 || (expected >= 0 && static_cast<int64_t>(buf.size()) == expected)) break;
    if (piece_ == pieces_.size()) {
      if (close_) {
        call.cameraClosed = true;
        // On a close the result is the byte count, so a close before any byte gives 0.
        call.result = static_cast<int>(buf.size());
        call.length = static_cast<int32_t>(buf.size());
        call.headerLength = opened ? headerEnd : 0;
        return call;
      }
      call.waited = true;
      break;
    }
    const std::string& piece = pieces_[piece_];
    // What does not fit stays in the piece for the next call.
    const size_t take = std::min<size_t>(static_cast<size_t>(space), piece.size() - offset_);
    buf.append(piece, offset_, take);
    offset_ += take;
    if (offset_ == piece.size()) {
      ++piece_;
      offset_ = 0;
    }
    // The header block ends at the first blank line, "\r\n\r\n" before "\n\n".
    if (opened && headerEnd == 0) {
      // Searches the whole buffer again, since a cut may fall inside the blank line.
      size_t at = buf.find("\r\n\r\n");
      if (at != std::string::npos) {
        headerEnd = static_cast<int32_t>(at + 4);
      } else if ((at = buf.find("\n\n")) != std::string::npos) {
        headerEnd = static_cast<int32_t>(at + 2);
      }
    }
    // The first "Content-Length: " counts once its line has ended, and on a fresh connection only
    // once the header end is known; a value line of 16 characters or more never counts.
    if (expected < 0 && !judged && (!opened || headerEnd != 0)) {
      const size_t field = buf.find(kContentLength);
      if (field != std::string::npos) {
        const size_t value = field + kContentLengthSize;
        const size_t lineEnd = buf.find('\n', value);
        if (lineEnd != std::string::npos) {
          judged = true;
          // The count includes the "\r": "5\r" is 2 characters, and with a header of 40 bytes
          // expected becomes 45.
          if (lineEnd - value < 16) {
            expected = headerEnd + static_cast<int64_t>(leadingDecimal(buf.substr(value, lineEnd - value)));
          }
        } else if (buf.size() - value >= 16) {
          // With fewer than 16 characters and no line end, the decision waits for the next piece.
          judged = true;
        }
      }
    }
    if (mode == 1) break;
  }
  call.result = 1;
  call.length = static_cast<int32_t>(buf.size());
  call.headerLength = opened ? headerEnd : 0;
  call.keptOpen = mode == 1;
  return call;
}

std::vector<std::string> readPieces(ByteReader& input, size_t maxCuts) {
  const size_t cuts = input.u8() % (maxCuts + 1);
  std::vector<uint16_t> at;
  for (size_t i = 0; i < cuts; ++i) at.push_back(input.u16());
  const std::string answer = input.rest();
  std::vector<size_t> points;
  // The modulus allows a cut at either end: for 10 bytes, 25 becomes 3. Equal cuts give empty
  // pieces, which the loop below skips.
  for (uint16_t a : at) points.push_back(answer.empty() ? 0 : a % (answer.size() + 1));
  std::sort(points.begin(), points.end());
  points.push_back(answer.size());
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t p : points) {
    if (p > from) pieces.push_back(answer.substr(from, p - from));
    from = std::max(from, p);
  }
  return pieces;
}

std::string base64(const std::string& text) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    // The casts keep bytes above 127 from being sign-extended over their neighbours' bits.
    const uint32_t v = (static_cast<uint8_t>(text[i]) << 16) | (static_cast<uint8_t>(text[i + 1]) << 8) |
                       static_cast<uint8_t>(text[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = text.size() - i;
  if (rest > 0) {
    // One byte left gives two characters and "==", so "A" becomes "QQ=="; two left give three and
    // "=".
    uint32_t v = static_cast<uint8_t>(text[i]) << 16;
    if (rest == 2) v |= static_cast<uint8_t>(text[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string expectedRequest(const std::string& path, const std::string& host, const std::string& user,
                            const std::string& password) {
  std::string r = "GET " + path + " HTTP/1.0\r\n";
  // An empty user drops the login line, even with a password given.
  if (!user.empty()) r += "Authorization: Basic " + base64(user + ":" + password) + "\r\n";
  r +=
      "Accept-Language: en\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Cache-Control: no-cache\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)\r\n"
      "Host: " +
      host +
      "\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Accept: image/gif, image/x-bitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
      "application/vnd.ms-excel, application/msword, application/x-comet, */*\r\n"
      "\r\n";
  return r;
}

}  // namespace fuzz_support
