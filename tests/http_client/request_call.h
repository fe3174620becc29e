#pragma once
// One HttpRequest call with its outputs, on a buffer that has a guard area behind the capacity so
// that a write past capacity - 1 shows up.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "panodrv/http_request.h"

namespace http_client_test {

constexpr char kFill = '\x5a';
constexpr size_t kGuard = 256;

struct Call {
  int result = -99;
  int32_t length = 0;
  int32_t headerLength = -1;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  std::vector<char> buffer;
  int32_t capacity = 0;
  std::chrono::milliseconds elapsed{0};

  std::string data() const { return std::string(buffer.data(), static_cast<size_t>(length)); }
  // Nothing was written at or past `capacity`, and the data leave room for the zero byte.
  bool guardIntact() const {
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
      if (buffer[i] != kFill) return false;
    return capacity == 0 || length <= capacity - 1;
  }
};

struct Request {
  std::string url;
  std::string user = "";
  std::string password = "";
  int32_t capacity = 1024;
  int mode = panodrv::kHttpReadUntilComplete;
  int readAnswer = 1;
  int timeoutMs = 2000;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  panodrv::HttpSocketTimeouts timeouts = panodrv::kHttpSocketTimeouts;
};

inline Call run(const Request& r, Call reuse = {}) {
  Call c = std::move(reuse);
  c.capacity = r.capacity;
  c.buffer.assign(static_cast<size_t>(r.capacity) + kGuard, kFill);
  c.length = r.capacity;
  c.connection = r.connection;
  const auto start = std::chrono::steady_clock::now();
  c.result = panodrv::HttpRequestWithTimeouts(r.timeouts, r.url.c_str(), r.user.c_str(), r.password.c_str(),
                                              c.buffer.data(), &c.length, &c.headerLength, &c.connection, r.mode,
                                              r.readAnswer, r.timeoutMs);
  c.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return c;
}

}  // namespace http_client_test
