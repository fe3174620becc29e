#pragma once
// The camera side of a fuzzed HTTP exchange: a TCP listener on 127.0.0.1 whose thread takes one
// connection at a time, reads the request and sends the answer in the pieces a target chose. A
// piece goes out only when the client has received and read every byte of the ones before, so
// each receive call of the client sees exactly one piece (or the part of it that fits), whatever
// the scheduling. That makes every run of an input the same run.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fuzz_support {

class LoopbackPeer {
 public:
  struct Script {
    std::vector<std::string> pieces;
    // After the last piece has been read: close the connection (true) or keep it open until the
    // client is done (false).
    bool closeAtEnd = true;
  };
  struct Outcome {
    bool accepted = false;
    std::string request;  // the bytes read up to and including the blank line
    size_t piecesSent = 0;
  };

  LoopbackPeer();
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  uint16_t port() const { return port_; }

  // The script of the next connection.
  void arm(Script script);
  // The client is done: the peer stops sending, closes the connection and reports. When no
  // connection came, nothing is accepted later for this script.
  Outcome finish();

 private:
  void run();
  void serve(int connection);
  bool finishing();

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false;
  bool finish_ = false;
  bool idle_ = true;
  bool quit_ = false;
  Script script_;
  Outcome outcome_;
  std::thread thread_;
};

}  // namespace fuzz_support
