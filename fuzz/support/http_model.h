#pragma once
// What the camera plugin's HTTP client must make of an answer that arrives in known pieces: the
// receiving rules written out once more, plainly, for the targets to compare against. Each
// receive call takes what one piece has left, up to the space the buffer has left.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/byte_reader.h"

namespace fuzz_support {

struct HttpCall {
  int result = 0;
  int32_t length = 0;
  int32_t headerLength = 0;
  bool keptOpen = false;     // a connection this call opened is handed back
  bool cameraClosed = false;  // the call ended on the camera's close
  bool waited = false;        // the call would have had to wait for its time-out
  std::string data;
};

class HttpAnswerModel {
 public:
  HttpAnswerModel(std::vector<std::string> pieces, bool closeAtEnd)
      : pieces_(std::move(pieces)), close_(closeAtEnd) {}

  // One call with readAnswer 1. `opened`: the call opened the connection (else it reads on a
  // connection an earlier call left open). A negative capacity stands for a null buffer.
  HttpCall receive(int64_t capacity, int mode, bool opened);

 private:
  std::vector<std::string> pieces_;
  bool close_;
  size_t piece_ = 0;
  size_t offset_ = 0;
};

// An answer and where it is cut, from the rest of a target's input: a count byte (at most
// maxCuts are used), that many 16-bit cut positions, then the answer; empty pieces are dropped.
std::vector<std::string> readPieces(ByteReader& input, size_t maxCuts);

// The request text the client must send for these parts of a URL.
std::string expectedRequest(const std::string& path, const std::string& host, const std::string& user,
                            const std::string& password);

// Standard Base64 with "=" padding.
std::string base64(const std::string& text);

}  // namespace fuzz_support
