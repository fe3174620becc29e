#include "loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace webproto_test {

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::pipe(wakePipe_) != 0) {
    throw std::runtime_error("loopback server cannot listen");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread(&LoopbackHttpServer::acceptLoop, this);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  (void)!::write(wakePipe_[1], "x", 1);
  // Joined first: after this no socket or thread can be added to the lists walked below.
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int fd : fds_) {
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
    }
  }
  // Joined without holding the mutex, because serve takes it to close its socket and the two would
  // deadlock.
  for (auto& t : threads_) t.join();
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
  ::close(listenFd_);
  ::close(wakePipe_[0]);
  ::close(wakePipe_[1]);
}

void LoopbackHttpServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (stopping_ || (fds[1].revents & POLLIN)) return;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back(&LoopbackHttpServer::serve, this, fd);
  }
}

void LoopbackHttpServer::serve(int fd) {
  Connection c(*this, fd);
  // Handlers of several connections can run at once, so state they share needs its own locking.
  if (c.readRequest()) handler_(c);
  // The handler is done with the connection: close it in order, as a server would.
  std::lock_guard<std::mutex> lock(mutex_);
  for (int& open : fds_) {
    if (open == fd) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
      // Set to -1 instead of erased: connections() still counts it, and the destructor skips a
      // descriptor number the kernel may have given out again.
      open = -1;
    }
  }
}

bool LoopbackHttpServer::Connection::readRequest() {
  for (;;) {
    // Bytes already held are searched first, so two requests that arrive together need no second
    // recv. For "GET / HTTP/1.0\r\n\r\nAB" end is 14, the request takes 18 bytes and "AB" stays
    // pending.
    const size_t end = pending_.find("\r\n\r\n");
    if (end != std::string::npos) {
      request_ = pending_.substr(0, end + 4);
      pending_.erase(0, end + 4);
      std::lock_guard<std::mutex> lock(server_.mutex_);
      server_.requests_.push_back(request_);
      return true;
    }
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms limit lets an idle connection notice the stop flag.
    if (::poll(&p, 1, 50) <= 0) {
      if (stopping()) return false;
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      std::lock_guard<std::mutex> lock(server_.mutex_);
      ++server_.clientCloses_;
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

bool LoopbackHttpServer::Connection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    if (stopping()) return false;
    // MSG_NOSIGNAL makes writing to a closed connection an error instead of a SIGPIPE. A partial
    // send goes round the loop again with the rest.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      std::lock_guard<std::mutex> lock(server_.mutex_);
      ++server_.clientCloses_;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool LoopbackHttpServer::Connection::waitClosed() {
  while (!stopping()) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // Bytes that arrive here are dropped, not added to pending_, so a later readRequest cannot
    // find them.
    char buffer[4096];
    if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) {
      std::lock_guard<std::mutex> lock(server_.mutex_);
      ++server_.clientCloses_;
      return true;
    }
  }
  return false;
}

std::vector<std::string> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

size_t LoopbackHttpServer::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fds_.size();
}

size_t LoopbackHttpServer::clientCloses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clientCloses_;
}

bool LoopbackHttpServer::waitForClientCloses(size_t count, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (clientCloses() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string multipartHead(std::string_view boundaryParam) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace";
  if (!boundaryParam.empty()) {
    head += "; ";
    head += boundaryParam;
  }
  head += "\r\nCache-Control: no-cache\r\n\r\n";
  return head;
}

std::string part(std::string_view boundary, std::string_view body, bool withLength) {
  std::string p = "--";
  p += boundary;
  p += "\r\nContent-Type: image/jpeg\r\n";
  // The length counts the body alone, not the CRLF written after it.
  if (withLength) p += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  p += "\r\n";
  p += body;
  p += "\r\n";
  return p;
}

// The markers count towards size: for number 1 and size 64 the opening takes 12 bytes, 50 letters
// fill up to 62 and the end marker makes 64. Too small a size is exceeded: 0 gives 14 bytes.
std::string picture(int number, size_t size) {
  std::string body = "\xFF\xD8picture-" + std::to_string(number) + "-";
  while (body.size() + 2 < size) body += static_cast<char>('a' + body.size() % 26);
  body += "\xFF\xD9";
  return body;
}

}  // namespace webproto_test
