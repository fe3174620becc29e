#pragma once
// A small HTTP server on 127.0.0.1 for the picture-stream tests: each connection runs the
// test's handler on a thread of its own, after the first request head has been read.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace webproto_test {

class LoopbackHttpServer {
 public:
  class Connection {
   public:
    // The request head last read (up to and including the blank line).
    const std::string& request() const { return request_; }
    // Reads the next request head on the same connection; false when the client closed.
    bool readRequest();
    // Sends everything; false once the client is gone or the server stops.
    bool send(std::string_view bytes);
    // Waits until the client closes the connection (true) or the server stops (false).
    bool waitClosed();
    bool stopping() const { return server_.stopping_.load(); }

   private:
    friend class LoopbackHttpServer;
    Connection(LoopbackHttpServer& server, int fd) : server_(server), fd_(fd) {}
    LoopbackHttpServer& server_;
    int fd_;
    std::string request_;
    std::string pending_;  // bytes read past the last request head
  };
  using Handler = std::function<void(Connection&)>;

  explicit LoopbackHttpServer(Handler handler);
  // Closes every connection and joins every thread.
  ~LoopbackHttpServer();

  uint16_t port() const { return port_; }
  std::vector<std::string> requests() const;
  size_t connections() const;
  // Connections whose client has closed (seen by send, readRequest or waitClosed).
  size_t clientCloses() const;
  bool waitForClientCloses(size_t count, std::chrono::milliseconds limit) const;

 private:
  void acceptLoop();
  void serve(int fd);

  Handler handler_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
  size_t clientCloses_ = 0;
  std::thread acceptor_;
};

// "HTTP/1.1 200 OK" head of a multipart/x-mixed-replace answer with the given boundary
// parameter text (nothing after "multipart/x-mixed-replace" when empty).
std::string multipartHead(std::string_view boundaryParam);
// One part: delimiter line, Content-Type and, when asked, Content-Length, blank line, body, CRLF.
std::string part(std::string_view boundary, std::string_view body, bool withLength = true);
// A picture-like body: JPEG start and end markers around a recognisable payload.
std::string picture(int number, size_t size = 64);

}  // namespace webproto_test
