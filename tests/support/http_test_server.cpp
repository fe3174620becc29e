#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <stdexcept>

namespace devhost_test {

using Clock = std::chrono::steady_clock;

HttpScript& HttpScript::readRequest() {
  steps_.push_back({Action::kReadRequest, {}, {}});
  return *this;
}
HttpScript& HttpScript::send(std::string bytes) {
  steps_.push_back({Action::kSend, std::move(bytes), {}});
  return *this;
}
HttpScript& HttpScript::sendInPieces(std::string_view bytes, size_t pieceSize, std::chrono::milliseconds gap) {
  if (pieceSize == 0) pieceSize = 1;
  for (size_t at = 0; at < bytes.size(); at += pieceSize) {
    if (at != 0) pause(gap);
    send(std::string(bytes.substr(at, pieceSize)));
  }
  return *this;
}
HttpScript& HttpScript::pause(std::chrono::milliseconds delay) {
  steps_.push_back({Action::kPause, {}, delay});
  return *this;
}
HttpScript& HttpScript::hold() {
  steps_.push_back({Action::kHold, {}, {}});
  return *this;
}
HttpScript& HttpScript::close() {
  steps_.push_back({Action::kClose, {}, {}});
  return *this;
}
HttpScript& HttpScript::reset() {
  steps_.push_back({Action::kReset, {}, {}});
  return *this;
}
HttpScript HttpScript::answer(std::string text) {
  HttpScript s;
  s.readRequest().send(std::move(text)).close();
  return s;
}

std::string httpAnswer(std::string_view body, bool withContentLength, std::string_view statusLine) {
  std::string text(statusLine);
  text += "\r\n";
  if (withContentLength) text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

struct HttpTestServer::Connection {
  int fd = -1;
  HttpScript script;
  size_t step = 0;
  size_t sent = 0;          // bytes of the current send step already written
  std::string request;      // bytes of the current read step
  Clock::time_point until;  // end of the current pause
  bool pausing = false;
};

namespace {

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string(what) + ": " + std::strerror(errno)); }

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Is there a blank line ending a request header?
bool headerComplete(const std::string& text) {
  return text.find("\r\n\r\n") != std::string::npos || text.find("\n\n") != std::string::npos;
}

constexpr size_t kMaxRequest = 64 * 1024;

}  // namespace

HttpTestServer::HttpTestServer() : HttpTestServer(HttpScript::answer(httpAnswer(""))) {}

HttpTestServer::HttpTestServer(HttpScript defaultScript) : defaultScript_(std::move(defaultScript)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) fail("socket");
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 128) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const int error = errno;
    closeFd(listenFd_);
    errno = error;
    fail("bind/listen");
  }
  port_ = ntohs(address.sin_port);
  wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    closeFd(listenFd_);
    fail("eventfd");
  }
  thread_ = std::thread([this] { run(); });
}

HttpTestServer::~HttpTestServer() { stop(); }

void HttpTestServer::stop() {
  if (!stopping_.exchange(true)) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
  if (thread_.joinable()) thread_.join();
  closeFd(listenFd_);
  closeFd(wakeFd_);
}

std::string HttpTestServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

void HttpTestServer::setDefaultScript(HttpScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  defaultScript_ = std::move(script);
}

void HttpTestServer::queueScript(HttpScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_.push_back(std::move(script));
}

std::vector<std::string> HttpTestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t HttpTestServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

size_t HttpTestServer::clientCloseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientCloses_;
}

bool HttpTestServer::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

bool HttpTestServer::waitForClientCloses(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return clientCloses_ >= count; });
}

HttpScript HttpTestServer::nextScript() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++connections_;
  if (queued_.empty()) return defaultScript_;
  HttpScript s = std::move(queued_.front());
  queued_.pop_front();
  return s;
}

// Runs the connection's script as far as it goes without blocking.
bool HttpTestServer::advance(Connection& c) {
  const auto& steps = c.script.steps();
  auto clientLeft = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    ++clientCloses_;
    changed_.notify_all();
    return false;
  };
  while (c.step < steps.size()) {
    const HttpScript::Step& s = steps[c.step];
    switch (s.action) {
      case HttpScript::Action::kReadRequest: {
        char chunk[4096];
        bool done = false;
        for (;;) {
          const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
          if (n > 0) {
            c.request.append(chunk, static_cast<size_t>(n));
            if (headerComplete(c.request) || c.request.size() >= kMaxRequest) {
              done = true;
              break;
            }
            continue;
          }
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (n < 0 && errno == EINTR) continue;
          // The client left before the request was whole: record what came.
          std::lock_guard<std::mutex> lock(mutex_);
          if (!c.request.empty()) requests_.push_back(std::move(c.request));
          ++clientCloses_;
          changed_.notify_all();
          return false;
        }
        if (!done) return true;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(std::move(c.request));
          changed_.notify_all();
        }
        c.request.clear();
        break;
      }
      case HttpScript::Action::kSend:
        while (c.sent < s.bytes.size()) {
          const ssize_t n = ::send(c.fd, s.bytes.data() + c.sent, s.bytes.size() - c.sent, MSG_NOSIGNAL);
          if (n > 0) {
            c.sent += static_cast<size_t>(n);
          } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
          } else if (n < 0 && errno == EINTR) {
            continue;
          } else {
            return clientLeft();
          }
        }
        c.sent = 0;
        break;
      case HttpScript::Action::kPause:
        if (!c.pausing) {
          c.pausing = true;
          c.until = Clock::now() + s.delay;
        }
        if (Clock::now() < c.until) return true;
        c.pausing = false;
        break;
      case HttpScript::Action::kHold: {
        char chunk[4096];
        for (;;) {
          const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
          if (n > 0) continue;  // whatever else comes is ignored
          if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
          if (n < 0 && errno == EINTR) continue;
          return clientLeft();
        }
      }
      case HttpScript::Action::kClose:
        return false;
      case HttpScript::Action::kReset: {
        const linger abort{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return false;
      }
    }
    ++c.step;
  }
  return false;
}

void HttpTestServer::run() {
  std::list<Connection> open;
  std::vector<pollfd> fds;
  std::vector<Connection*> owners;
  while (!stopping_) {
    fds.clear();
    owners.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    int timeoutMs = -1;
    const auto now = Clock::now();
    for (Connection& c : open) {
      const auto& s = c.script.steps()[c.step];
      short events = 0;
      switch (s.action) {
        case HttpScript::Action::kReadRequest:
        case HttpScript::Action::kHold:
          events = POLLIN;
          break;
        case HttpScript::Action::kSend:
          events = POLLOUT;
          break;
        default: {
          const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.until - now).count() + 1;
          const int ms = left > 0 ? static_cast<int>(left) : 0;
          if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = ms;
          break;
        }
      }
      fds.push_back({c.fd, events, 0});
      owners.push_back(&c);
    }
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) break;
    if (stopping_) break;

    for (size_t i = 0; i < owners.size(); ++i) {
      Connection& c = *owners[i];
      const bool pausing = c.script.steps()[c.step].action == HttpScript::Action::kPause;
      if (pausing && (fds[i + 2].revents & POLLERR)) {
        // Reset by the client during a pause: nothing left to serve.
        std::lock_guard<std::mutex> lock(mutex_);
        ++clientCloses_;
        changed_.notify_all();
        closeFd(c.fd);
        continue;
      }
      if ((pausing || fds[i + 2].revents != 0) && !advance(c)) closeFd(c.fd);
    }
    open.remove_if([](const Connection& c) { return c.fd < 0; });

    if (fds[1].revents & POLLIN) {
      for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        open.emplace_back();
        Connection& c = open.back();
        c.fd = fd;
        c.script = nextScript();
        if (!advance(c)) {
          closeFd(c.fd);
          open.pop_back();
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          changed_.notify_all();
        }
      }
    }
  }
  for (Connection& c : open) closeFd(c.fd);
}

}  // namespace devhost_test
