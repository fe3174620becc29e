#pragma once
// Incremental parser of a multipart/x-mixed-replace body as an MJPEG camera sends it. Bytes are
// fed as they arrive; each complete part is handed to the sink. A part that lies wholly inside
// one fed block is handed over in place; only a part split across blocks is gathered, once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace webproto {

// The boundary parameter of a Content-Type header value (quotes removed); empty when the value
// is not multipart or names no boundary.
std::string multipartBoundary(std::string_view contentType);

class MultipartParser {
 public:
  // Answers false to stop the parser (feed then answers kStopped).
  using PartSink = bool (*)(void* context, const uint8_t* data, size_t size);

  // Outcome of feed.
  enum Status : int {
    kMore = 0,       // everything consumed, waiting for more
    kEnd = 1,        // the closing delimiter was seen; later bytes are ignored
    kStopped = 2,    // the sink asked to stop
    kMalformed = 3,  // not a multipart body: garbage, over-long lines or headers
    kOversized = 4,  // a part larger than the limit
  };

  MultipartParser(std::string boundary, size_t maxPartSize, PartSink sink, void* context);

  Status feed(const uint8_t* data, size_t size);
  size_t partsDelivered() const { return parts_; }

  // Longest line accepted outside a part body (delimiter and header lines).
  static constexpr size_t kMaxLine = 1024;
  // Largest header block of one part.
  static constexpr size_t kMaxHeaderBlock = 8192;
  // Bytes other than delimiter lines tolerated before the first part and between two parts.
  static constexpr size_t kMaxGarbage = 4096;

 private:
  enum class State { kDelimiter, kHeaders, kBodySized, kBodyScan, kDone };

  // Takes one line (without its line end) in the delimiter or header state.
  Status onLine(std::string_view line);
  bool isClosingDelimiter(std::string_view line) const;
  Status deliver(const uint8_t* data, size_t size);
  Status feedSized(const uint8_t*& p, const uint8_t* end);
  Status feedScan(const uint8_t*& p, const uint8_t* end);

  std::string boundary_;    // as the header gave it
  std::string delimiter_;   // "--" + boundary
  std::string scanFor_;     // "\r\n" + the delimiter line the stream uses, for parts without a length
  size_t maxPart_;
  PartSink sink_;
  void* context_;

  State state_ = State::kDelimiter;
  std::string line_;        // the line being gathered
  size_t garbage_ = 0;      // non-delimiter bytes since the last part
  size_t headerBytes_ = 0;
  bool haveLength_ = false;
  size_t length_ = 0;       // body length announced by Content-Length
  std::vector<uint8_t> body_;  // a body split across fed blocks
  size_t scanned_ = 0;      // bytes of body_ already searched for the delimiter
  size_t parts_ = 0;
};

}  // namespace webproto
