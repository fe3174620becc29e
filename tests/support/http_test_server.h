#pragma once
// A scriptable HTTP server on a loopback ephemeral port for tests of code that talks to cameras.
// Each accepted connection runs a script (read the request, send, pause, hold, close, reset);
// the raw requests are recorded. One thread serves every connection; stop() ends it at once,
// also in the middle of pauses and holds.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace devhost_test {

class HttpScript {
 public:
  enum class Action { kReadRequest, kSend, kPause, kHold, kClose, kReset };
  struct Step {
    Action action;
    std::string bytes;
    std::chrono::milliseconds delay{0};
  };

  // Reads until the blank line that ends a request header (or the client stops sending).
  HttpScript& readRequest();
  HttpScript& send(std::string bytes);
  // Sends `bytes` in pieces of `pieceSize`, pausing `gap` between two pieces.
  HttpScript& sendInPieces(std::string_view bytes, size_t pieceSize, std::chrono::milliseconds gap);
  HttpScript& pause(std::chrono::milliseconds delay);
  // Keeps the connection open without answering until the client closes it or the server stops.
  HttpScript& hold();
  // Orderly close (FIN). A script that runs out of steps closes like this too.
  HttpScript& close();
  // Abortive close (RST).
  HttpScript& reset();

  // Reads the request, sends `text` and closes.
  static HttpScript answer(std::string text);

  const std::vector<Step>& steps() const { return steps_; }

 private:
  std::vector<Step> steps_;
};

// An answer text: status line, optional Content-Length line, blank line, body.
std::string httpAnswer(std::string_view body, bool withContentLength = true,
                       std::string_view statusLine = "HTTP/1.0 200 OK");

class HttpTestServer {
 public:
  // Serves HttpScript::answer(httpAnswer("")) until told otherwise.
  HttpTestServer();
  explicit HttpTestServer(HttpScript defaultScript);
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `pathAndQuery`.
  std::string url(std::string_view pathAndQuery) const;

  // The script of every connection for which none is queued.
  void setDefaultScript(HttpScript script);
  // The script of the next accepted connection (queued scripts are used in order).
  void queueScript(HttpScript script);

  // Raw texts of the requests read so far, in the order they were completed.
  std::vector<std::string> requests() const;
  size_t connectionCount() const;
  // Connections that the client closed or reset while the server still read or held them.
  size_t clientCloseCount() const;
  bool waitForRequests(size_t count, std::chrono::milliseconds limit) const;
  bool waitForClientCloses(size_t count, std::chrono::milliseconds limit) const;

  // Stops serving, closes every connection and joins the thread. Safe to call twice.
  void stop();

 private:
  struct Connection;
  void run();
  bool advance(Connection& c);  // false once the connection is finished
  HttpScript nextScript();

  int listenFd_ = -1;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  HttpScript defaultScript_;
  std::deque<HttpScript> queued_;
  std::vector<std::string> requests_;
  size_t connections_ = 0;
  size_t clientCloses_ = 0;
  std::thread thread_;
};

}  // namespace devhost_test
