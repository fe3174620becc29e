/*
 * Serves one scripted TCP exchange at a time on a thread of its own, for a client in the same
 * process. arm() stores a script and wakes run(), which accepts a connection and hands it to
 * serve(); finish() raises finish_ and blocks until run() reports idle_. The flags, the script and
 * the outcome are shared under mutex_. A thread waiting on changed_ is woken by a notify, one
 * blocked in poll() by a byte in the wake_ pipe, so finish() uses both. Each arm() needs its
 * finish() before the next one.
 */
#include "fuzz/support/loopback_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fuzz_support {
namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "loopback peer: %s: %s\n", what, std::strerror(errno));
  std::abort();
}

uint16_t localPort(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  // Returns 0 for a descriptor that is no IPv4 socket, which lets findClientEnd() try it on
  // whatever is open.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

uint16_t remotePort(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

// The client's end of the connection lives in this process: the descriptor whose local port is
// the peer's remote port. -1 when the client has already closed it.
int findClientEnd(uint16_t clientPort, uint16_t serverPort) {
  for (int fd = 3; fd < 1024; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) continue;
    // Both ports are compared because the accepted socket of this peer is open in the same process
    // with the two ports swapped.
    if (localPort(fd) == clientPort && remotePort(fd) == serverPort) return fd;
  }
  return -1;
}

// True once the client has received `sent` bytes and read them all; false when its end is gone.
bool clientConsumed(int fd, uint64_t sent, bool& gone) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) {
    gone = true;
    return false;
  }
  int queued = 0;
  if (::ioctl(fd, FIONREAD, &queued) != 0) {
    gone = true;
    return false;
  }
  // An empty queue alone would also be true before the data arrives. The byte count covers the
  // whole connection, so sent must be a running total: after pieces of 10 and 5 bytes it is 15.
  return info.tcpi_bytes_received >= sent && queued == 0;
}

}  // namespace

LoopbackPeer::LoopbackPeer() {
  // Non-blocking, so that accept4() in run() returns at once when poll() woke for the pipe and no
  // client is waiting.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listener_ < 0) fail("socket");
  const int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The port stays 0, which lets the kernel pick a free one; localPort() reads it back after the
  // bind.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("bind 127.0.0.1");
  if (::listen(listener_, 16) != 0) fail("listen");
  port_ = localPort(listener_);
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
  // Started last, because the thread reads listener_, wake_ and port_ without the lock.
  thread_ = std::thread([this] { run(); });
}

LoopbackPeer::~LoopbackPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    finish_ = true;
  }
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  changed_.notify_all();
  // The descriptors are closed only after the join, since the thread may still be polling them.
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void LoopbackPeer::arm(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
  outcome_ = Outcome{};
  armed_ = true;
  // Cleared here and not by the thread; otherwise a finish() that comes before the thread wakes
  // would return at once.
  idle_ = false;
  changed_.notify_all();
}

LoopbackPeer::Outcome LoopbackPeer::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  finish_ = true;
  const char byte = 0;
  (void)!::write(wake_[1], &byte, 1);
  changed_.notify_all();
  changed_.wait(lock, [this] { return idle_; });
  finish_ = false;
  // The wake byte is drained once the thread is idle. Left in the pipe, it would end the next wait
  // in run() before its client connects.
  char sink[64];
  while (::read(wake_[0], sink, sizeof sink) > 0) {
  }
  return outcome_;
}

bool LoopbackPeer::finishing() {
  std::lock_guard<std::mutex> lock(mutex_);
  return finish_;
}

void LoopbackPeer::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return armed_ || quit_; });
      if (quit_) return;
    }
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int connection = -1;
    for (;;) {
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) fail("poll");
      // A client that connected before it was done is always served, also once finish() came.
      connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection >= 0 || (fds[1].revents & POLLIN)) break;
    }
    if (connection >= 0) serve(connection);
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
    idle_ = true;
    changed_.notify_all();
  }
}

void LoopbackPeer::serve(int connection) {
  Script script;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    script = script_;
    outcome_.accepted = true;
  }
  std::string request;
  pollfd fds[2] = {{connection, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  bool ended = false;
  while (request.find("\r\n\r\n") == std::string::npos && !ended) {
    // Sampled before recv(), so bytes that had arrived when finish() came are still read; only an
    // empty socket then ends the loop.
    const bool done = finishing();
    if (!done && ::poll(fds, 2, -1) < 0 && errno != EINTR) fail("poll");
    char chunk[4096];
    const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
    if (n > 0) {
      request.append(chunk, static_cast<size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR) || done) {
      ended = true;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_.request = request;
  }

  const int client = findClientEnd(remotePort(connection), port_);
  uint64_t sent = 0;
  bool gone = client < 0;
  for (const std::string& piece : script.pieces) {
    if (gone || finishing()) break;
    size_t off = 0;
    while (off < piece.size()) {
      // MSG_NOSIGNAL turns a send to a closed client into an error return instead of a SIGPIPE
      // that would end the process.
      const ssize_t n = ::send(connection, piece.data() + off, piece.size() - off, MSG_NOSIGNAL);
      if (n > 0) {
        off += static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd out{connection, POLLOUT, 0};
        ::poll(&out, 1, 10);
        if (finishing()) break;
      } else if (n < 0 && errno != EINTR) {
        gone = true;
        break;
      }
    }
    sent += off;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++outcome_.piecesSent;
    }
    // The next piece waits until this one has been read, so that no receive call sees two.
    int spins = 0;
    while (!gone && !finishing() && !clientConsumed(client, sent, gone)) {
      // The first 63 rounds only yield, which keeps short waits fast; later ones sleep to spare
      // the processor.
      if (++spins < 64) {
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
  }
  // Only the sending side is shut, so the client sees the end of the stream while the descriptor
  // stays open until finish_ is set.
  if (script.closeAtEnd) ::shutdown(connection, SHUT_WR);
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return finish_; });
  }
  ::close(connection);
}

}  // namespace fuzz_support
