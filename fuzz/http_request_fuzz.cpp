// The camera plugin's HTTP client against a camera that answers anything, cut anywhere: the
// result, the lengths, the kept connection, the bytes in the caller's buffer and their zero byte
// must be what the receiving rules say, and the request must be the one the URL asks for.
//
// Input: flags, capacity, follow-up calls on a kept connection, the login texts, the path, then
// the answer and its cuts (fuzz/support/http_model.h).
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "fuzz/support/http_model.h"
#include "fuzz/support/loopback_peer.h"
#include "panodrv/http_request.h"

namespace {

using fuzz_support::ByteReader;
using fuzz_support::HttpAnswerModel;
using fuzz_support::HttpCall;
using fuzz_support::LoopbackPeer;

constexpr char kFill = '\x5a';
constexpr int kTimeoutMs = 3000;
constexpr int kMaxCapacity = 4096;

struct CallPlan {
  int mode;
  int64_t capacity;  // -1: no buffer
};

// Texts that go into a C string and a URL: no zero byte, no "@" (it would start the host part).
std::string urlSafe(std::string text, bool allowColon) {
  for (char& c : text) {
    if (c == '\0' || c == '@' || (!allowColon && c == ':')) c = 'x';
  }
  return text;
}

std::string noZero(std::string text) {
  for (char& c : text) {
    if (c == '\0') c = '1';
  }
  return text;
}

void checkCall(const char* what, const HttpCall& want, int result, int32_t length, int32_t headerLength,
               const char* buffer, int64_t capacity, std::chrono::milliseconds elapsed) {
  FUZZ_CHECK(result == want.result, "%s: result %d, expected %d", what, result, want.result);
  FUZZ_CHECK(length == want.length, "%s: length %d, expected %d", what, length, want.length);
  FUZZ_CHECK(headerLength == want.headerLength, "%s: header length %d, expected %d", what, headerLength,
             want.headerLength);
  FUZZ_CHECK(elapsed.count() < kTimeoutMs * 2 / 3, "%s: took %lld ms for an answer that needs no wait", what,
             static_cast<long long>(elapsed.count()));
  if (buffer == nullptr || capacity <= 0) return;
  FUZZ_CHECK(length < capacity, "%s: %d bytes in a buffer of %lld", what, length, static_cast<long long>(capacity));
  if (length > 0) {
    FUZZ_CHECK(std::memcmp(buffer, want.data.data(), want.data.size()) == 0, "%s: the buffer differs from the answer",
               what);
    FUZZ_CHECK(buffer[length] == '\0', "%s: no zero byte behind the data", what);
  } else {
    FUZZ_CHECK(buffer[0] == kFill, "%s: the buffer was written without data", what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static LoopbackPeer* peer = new LoopbackPeer();  // lives as long as the process

  ByteReader in(data, size);
  const uint8_t flags = in.u8();
  CallPlan first{flags & 1, in.u16() % (kMaxCapacity + 1)};
  const bool readAnswer = (flags & 2) == 0;
  const bool hold = (flags & 4) != 0;
  if (flags & 8) first.capacity = -1;
  const int credentialForm = (flags >> 4) & 3;  // 0 and 3 none, 1 user, 2 user:password
  const bool upperScheme = (flags & 64) != 0;
  const bool portSuffix = (flags & 128) != 0;
  std::vector<CallPlan> followUps(in.u8() % 4);
  for (CallPlan& c : followUps) {
    c.mode = in.u8() & 1;
    c.capacity = in.u16() % (kMaxCapacity + 1);
  }
  const std::string userArg = noZero(in.bytes(in.u16() % 600));
  const std::string passwordArg = noZero(in.bytes(in.u16() % 600));
  const std::string urlUser = urlSafe(in.text(), false);
  const std::string urlPassword = urlSafe(in.text(), true);
  const std::string path = "/" + urlSafe(in.text(), true);
  const std::vector<std::string> pieces = fuzz_support::readPieces(in, 8);

  std::string url = upperScheme ? "HTTP://" : "http://";
  std::string user = userArg, password = passwordArg;
  if (credentialForm == 1 || credentialForm == 2) {
    url += urlUser;
    user = urlUser;
    if (credentialForm == 2) {
      url += ":" + urlPassword;
      password = urlPassword;
    }
    url += "@";
  }
  url += "127.0.0.1:" + std::to_string(peer->port()) + (portSuffix ? "x" : "") + path;
  const bool refused = url.size() > 1024 || userArg.size() > 511 || passwordArg.size() > 511 ||
                       url.find_first_of("\r\n") != std::string::npos;

  // A camera that holds the connection open is played only where the client must end the call
  // by itself; elsewhere it would just wait out its time-out, so that camera closes instead.
  bool closeAtEnd = !hold;
  std::vector<HttpCall> want;
  for (int attempt = 0; attempt < 2; ++attempt) {
    HttpAnswerModel model(pieces, closeAtEnd);
    want.clear();
    bool waits = false;
    if (readAnswer) {
      want.push_back(model.receive(first.capacity < 0 ? 0 : first.capacity, first.mode, true));
    } else {
      HttpCall sent;
      sent.result = 1;
      sent.keptOpen = first.mode == 1;
      want.push_back(sent);
    }
    for (size_t i = 0; i < followUps.size() && want[0].keptOpen; ++i) {
      want.push_back(model.receive(followUps[i].capacity, followUps[i].mode, false));
    }
    for (const HttpCall& c : want) waits = waits || c.waited;
    if (!waits || closeAtEnd) break;
    closeAtEnd = true;
  }

  peer->arm({pieces, closeAtEnd});
  std::unique_ptr<char[]> buffer;
  if (first.capacity >= 0) {
    buffer.reset(new char[static_cast<size_t>(first.capacity)]);
    std::memset(buffer.get(), kFill, static_cast<size_t>(first.capacity));
  }
  int32_t length = static_cast<int32_t>(first.capacity < 0 ? 0 : first.capacity);
  int32_t headerLength = -1;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  auto start = std::chrono::steady_clock::now();
  const int result = panodrv::HttpRequest(url.c_str(), userArg.c_str(), passwordArg.c_str(), buffer.get(), &length,
                                          &headerLength, &connection, first.mode, readAnswer ? 1 : 0, kTimeoutMs);
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);

  if (refused) {
    const LoopbackPeer::Outcome outcome = peer->finish();
    FUZZ_CHECK(result == 0 && connection == panodrv::kInvalidSocket && length == 0,
               "a refused URL gave result %d", result);
    FUZZ_CHECK(!outcome.accepted, "a refused URL opened a connection");
    return 0;
  }
  checkCall("first call", want[0], result, length, headerLength, buffer.get(), first.capacity, elapsed);
  FUZZ_CHECK((connection != panodrv::kInvalidSocket) == want[0].keptOpen, "first call: connection %d", connection);

  for (size_t i = 1; i < want.size(); ++i) {
    const CallPlan& plan = followUps[i - 1];
    std::unique_ptr<char[]> more(new char[static_cast<size_t>(plan.capacity)]);
    std::memset(more.get(), kFill, static_cast<size_t>(plan.capacity));
    int32_t moreLength = static_cast<int32_t>(plan.capacity);
    int32_t moreHeader = -1;
    const panodrv::SocketHandle kept = connection;
    start = std::chrono::steady_clock::now();
    // A kept connection takes no request: the URL and login are not even looked at.
    const int r = panodrv::HttpRequest(nullptr, nullptr, nullptr, more.get(), &moreLength, &moreHeader, &connection,
                                       plan.mode, 1, kTimeoutMs);
    elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    checkCall("kept connection", want[i], r, moreLength, moreHeader, more.get(), plan.capacity, elapsed);
    FUZZ_CHECK(connection == kept, "a kept connection was not left to its owner");
  }
  panodrv::CloseSocket(connection);

  const LoopbackPeer::Outcome outcome = peer->finish();
  FUZZ_CHECK(outcome.accepted, "no connection was made");
  const std::string request = fuzz_support::expectedRequest(path, "127.0.0.1", user, password);
  FUZZ_CHECK(outcome.request == request, "the request differs:\n%s\nexpected:\n%s", outcome.request.c_str(),
             request.c_str());
  return 0;
}
