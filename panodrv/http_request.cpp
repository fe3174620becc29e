#include "panodrv/http_request.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <string_view>

#include "panodrv/medialib_base64.h"
#include "panodrv/wait_writable.h"

namespace panodrv {
namespace {

constexpr size_t kMaxUrlLength = 1024;
constexpr size_t kMaxCredentialLength = 511;
constexpr std::string_view kContentLength = "Content-Length: ";
// A Content-Length value (up to its line feed, carriage return included) must be shorter than this.
constexpr size_t kMaxContentLengthText = 16;
constexpr uint64_t kMaxPort = 65535;

struct UrlParts {
  std::string_view scheme, user, password, host, path;
  uint64_t port = 0;
};

// Decimal value of the leading digits; saturates instead of overflowing.
uint64_t leadingDecimal(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT64_C(1) << 60);
  }
  return value;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool parseUrl(std::string_view url, UrlParts& parts) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  parts.scheme = url.substr(0, schemeEnd);
  std::string_view rest = url.substr(schemeEnd + 3);

  const size_t at = rest.find('@');
  if (at != std::string_view::npos) {
    const std::string_view credential = rest.substr(0, at);
    const size_t colon = credential.find(':');
    if (colon == std::string_view::npos) {
      parts.user = credential;
    } else {
      parts.user = credential.substr(0, colon);
      parts.password = credential.substr(colon + 1);
    }
    rest = rest.substr(at + 1);
  }

  const size_t slash = rest.find('/');
  const size_t colon = rest.find(':');
  const size_t hostEnd = std::min(slash, rest.size());
  if (colon != std::string_view::npos && colon < hostEnd) {
    parts.host = rest.substr(0, colon);
    parts.port = leadingDecimal(rest.substr(colon + 1, hostEnd - colon - 1));
  } else {
    parts.host = rest.substr(0, hostEnd);
    parts.port = 80;
  }
  // Every caller gives a path; a bare host asks for the root.
  parts.path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

  // A line break would end the request line early and let the URL add header lines of its own.
  if (url.find_first_of("\r\n") != std::string_view::npos) return false;
  return equalsIgnoreCase(parts.scheme, "http") && !parts.host.empty() && parts.port != 0 &&
         parts.port <= kMaxPort;
}

// The Base64 form of "user:password". The whole joined text is encoded, however long: a cut
// credential could only ever be refused by the camera.
void appendBasicCredential(std::string& request, std::string_view user, std::string_view password) {
  std::string joined;
  joined.reserve(user.size() + 1 + password.size());
  joined.append(user).append(1, ':').append(password);
  char* encoded = base64Encode(joined.data(), static_cast<unsigned>(joined.size()));
  if (encoded != nullptr) {
    request.append(encoded);
    Medialib_Delete(encoded, true);
  }
}

void buildRequest(std::string& request, const UrlParts& parts) {
  request.reserve(512 + parts.path.size() + parts.host.size() + (parts.user.size() + parts.password.size()) * 2);
  request.append("GET ").append(parts.path).append(" HTTP/1.0\r\n");
  if (!parts.user.empty()) {
    request.append("Authorization: Basic ");
    appendBasicCredential(request, parts.user, parts.password);
    request.append("\r\n");
  }
  request.append(
      "Accept-Language: en\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Cache-Control: no-cache\r\n"
      "Proxy-Connection: Keep-Alive\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt; DTS Agent;)\r\n"
      "Host: ");
  request.append(parts.host).append("\r\n");
  request.append(
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Accept: image/gif, image/x-bitmap, image/jpeg, image/pjpeg, application/vnd.ms-powerpoint, "
      "application/vnd.ms-excel, application/msword, application/x-comet, */*\r\n"
      "\r\n");
}

bool setTimeout(SocketHandle socket, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(socket, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

bool resolveIpv4(std::string_view hostText, in_addr& address) {
  char host[kMaxUrlLength + 1];
  const size_t n = std::min(hostText.size(), kMaxUrlLength);
  std::memcpy(host, hostText.data(), n);
  host[n] = '\0';
  // Dotted numbers first (in every form the classic converter takes), then a name lookup.
  if (::inet_aton(host, &address) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    ::freeaddrinfo(found);
  }
  return address.s_addr != INADDR_NONE;
}

// A connect cut short by a signal goes on in the background: wait for its outcome.
bool finishInterruptedConnect(SocketHandle socket, int limitMs) {
  pollfd pfd{socket, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, limitMs);
  } while (ready < 0 && errno == EINTR);
  if (ready != 1) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool sendAll(SocketHandle socket, const std::string& request) {
  size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Opens the connection and sends the request. On failure the socket is closed and 0 is answered.
SocketHandle connectAndSend(const HttpSocketTimeouts& timeouts, const UrlParts& parts) {
  SocketHandle socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return kInvalidSocket;
  try {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(parts.port));
    // The send time-out goes on before connecting: on Linux it also bounds the connect, so an
    // unreachable camera cannot hold the calling thread for minutes.
    if (!resolveIpv4(parts.host, address.sin_addr) || !setTimeout(socket, SO_SNDTIMEO, timeouts.sendMs)) {
      CloseSocket(socket);
      return kInvalidSocket;
    }
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        !(errno == EINTR && finishInterruptedConnect(socket, timeouts.sendMs))) {
      CloseSocket(socket);
      return kInvalidSocket;
    }
    std::string request;
    buildRequest(request, parts);
    if (!WaitWritable(socket)) return kInvalidSocket;
    if (!sendAll(socket, request)) {
      CloseSocket(socket);
      return kInvalidSocket;
    }
  } catch (...) {
    CloseSocket(socket);
    return kInvalidSocket;
  }
  return socket;
}

enum class WaitResult { kReadable, kTimedOut, kFailed };

WaitResult waitReadable(SocketHandle socket, int timeoutMs) {
  if (timeoutMs < 0) return WaitResult::kFailed;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd pfd{socket, POLLIN, 0};
  int limit = timeoutMs;
  for (;;) {
    const int ready = ::poll(&pfd, 1, limit);
    if (ready > 0) return (pfd.revents & POLLNVAL) ? WaitResult::kFailed : WaitResult::kReadable;
    if (ready == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    limit = left > 0 ? static_cast<int>(left) : 0;
  }
}

// Finds `pattern` in [begin, end) of the received data; npos when absent.
size_t findIn(const char* data, size_t begin, size_t end, std::string_view pattern) {
  if (end < begin + pattern.size()) return std::string_view::npos;
  const void* hit = ::memmem(data + begin, end - begin, pattern.data(), pattern.size());
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
}

}  // namespace

int HttpRequest(const char* url, const char* user, const char* password, char* buffer, int32_t* length,
                int32_t* headerLength, SocketHandle* connection, int mode, int readAnswer, int timeoutMs) {
  return HttpRequestWithTimeouts(kHttpSocketTimeouts, url, user, password, buffer, length, headerLength,
                                 connection, mode, readAnswer, timeoutMs);
}

int HttpRequestWithTimeouts(const HttpSocketTimeouts& timeouts, const char* url, const char* user,
                            const char* password, char* buffer, int32_t* length, int32_t* headerLength,
                            SocketHandle* connection, int mode, int readAnswer, int timeoutMs) {
  const int64_t capacity = (length != nullptr && buffer != nullptr) ? std::max<int32_t>(*length, 0) : 0;
  if (length != nullptr) *length = 0;
  if (headerLength != nullptr) *headerLength = 0;
  if (connection == nullptr) return 0;

  const bool opened = *connection < 0;
  SocketHandle socket = *connection;
  if (opened) {
    if (url == nullptr || user == nullptr || password == nullptr) return 0;
    // Bounded scans: an unterminated or huge argument is refused without being read to its end.
    const std::string_view urlText(url, ::strnlen(url, kMaxUrlLength + 1));
    const std::string_view userText(user, ::strnlen(user, kMaxCredentialLength + 1));
    const std::string_view passwordText(password, ::strnlen(password, kMaxCredentialLength + 1));
    if (urlText.empty() || urlText.size() > kMaxUrlLength || userText.size() > kMaxCredentialLength ||
        passwordText.size() > kMaxCredentialLength) {
      return 0;
    }
    UrlParts parts;
    parts.user = userText;
    parts.password = passwordText;
    if (!parseUrl(urlText, parts)) return 0;
    socket = connectAndSend(timeouts, parts);
    if (socket < 0) {
      *connection = kInvalidSocket;
      return 0;
    }
  }

  // Ends the call: a connection this call opened is closed unless it is handed back; one the
  // caller passed in always stays the caller's.
  auto finish = [&](bool keepOpen, int64_t received, int result) {
    if (opened) {
      if (keepOpen) {
        *connection = socket;
      } else {
        CloseSocket(socket);
        *connection = kInvalidSocket;
      }
    }
    if (length != nullptr) *length = static_cast<int32_t>(received);
    return result;
  };

  if (!setTimeout(socket, SO_RCVTIMEO, timeouts.receiveMs)) return finish(false, 0, 0);
  if (readAnswer == 0) return finish(mode == kHttpReadOnceKeepOpen, 0, 1);

  // Each wait is limited by timeoutMs, and the whole answer by the first wait plus the receive
  // time-out: a camera that trickles its answer byte by byte cannot hold the caller for a wait
  // per byte.
  using Clock = std::chrono::steady_clock;
  const auto answerDeadline =
      Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0)) + std::chrono::milliseconds(timeouts.receiveMs);
  int64_t received = 0;
  int64_t expected = -1;
  int32_t headerEnd = 0;
  // Where "Content-Length: " first stands (npos until seen), and whether its line has been judged.
  size_t lengthField = std::string_view::npos;
  size_t lengthScanFrom = 0;
  bool lengthJudged = false;
  for (;;) {
    const int64_t space = capacity - received - 1;
    if (space < 1 || (expected >= 0 && received == expected)) break;

    int waitMs = timeoutMs;
    if (received > 0 && timeoutMs > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(answerDeadline - Clock::now()).count();
      if (left <= 0) break;  // treated like a wait that timed out
      waitMs = static_cast<int>(std::min<int64_t>(timeoutMs, left));
    }
    const WaitResult wait = waitReadable(socket, waitMs);
    if (wait == WaitResult::kTimedOut) break;
    if (wait == WaitResult::kFailed) return finish(false, received, 0);

    ssize_t n;
    do {
      n = ::recv(socket, buffer + received, static_cast<size_t>(space), 0);
    } while (n < 0 && errno == EINTR);
    if (n == 0) return finish(false, received, static_cast<int>(received));
    if (n < 0) return finish(false, 0, 0);
    buffer[received + n] = '\0';

    const size_t before = static_cast<size_t>(received);
    const size_t total = before + static_cast<size_t>(n);
    if (opened && headerEnd == 0) {
      const size_t crlf = findIn(buffer, before >= 3 ? before - 3 : 0, total, "\r\n\r\n");
      if (crlf != std::string_view::npos) {
        headerEnd = static_cast<int32_t>(crlf + 4);
      } else {
        const size_t lf = findIn(buffer, before >= 1 ? before - 1 : 0, total, "\n\n");
        if (lf != std::string_view::npos) headerEnd = static_cast<int32_t>(lf + 2);
      }
      if (headerLength != nullptr) *headerLength = headerEnd;
    }
    received = static_cast<int64_t>(total);

    // On a fresh connection the value counts from the header end, so it is read only once that
    // end is known: taken earlier it would be measured from 0 and could cut the answer short.
    if (expected < 0 && !lengthJudged && (!opened || headerEnd != 0)) {
      // Only the first "Content-Length: " counts, so each byte is searched once.
      if (lengthField == std::string_view::npos) {
        const size_t hit = findIn(buffer, lengthScanFrom, total, kContentLength);
        if (hit != std::string_view::npos) {
          lengthField = hit + kContentLength.size();
        } else {
          lengthScanFrom = total >= kContentLength.size() ? total - kContentLength.size() + 1 : 0;
        }
      }
      if (lengthField != std::string_view::npos) {
        const size_t lineEnd = findIn(buffer, lengthField, total, "\n");
        if (lineEnd != std::string_view::npos) {
          lengthJudged = true;
          if (lineEnd - lengthField < kMaxContentLengthText) {
            expected = headerEnd + static_cast<int64_t>(leadingDecimal(
                                       std::string_view(buffer + lengthField, lineEnd - lengthField)));
          }
        } else if (total - lengthField >= kMaxContentLengthText) {
          lengthJudged = true;  // the line is already too long to count
        }
      }
    }
    if (mode == kHttpReadOnceKeepOpen) break;
  }
  return finish(mode == kHttpReadOnceKeepOpen, received, 1);
}

}  // namespace panodrv
