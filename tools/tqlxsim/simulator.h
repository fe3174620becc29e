#pragma once
// A TQLX device on a UDP socket: it answers every discovery request (message type 0 without
// TLVs) from an accepted sender with its answer datagram, sent straight back to that sender (or,
// like some devices, to the limited broadcast address), and keeps every datagram it receives for
// inspection. Bound to one address at the TQLX port it also hears the broadcasts of that
// address's interface, as a device does, without taking the port on the wildcard address.
//
// It can also play a crowd: many devices behind one interface, each answering every discovery
// request from an address of its own, all at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tqlxsim {

using Bytes = std::vector<uint8_t>;

// Builds answers (or any TQLX datagram) TLV by TLV.
class DatagramBuilder {
 public:
  explicit DatagramBuilder(uint32_t messageType = 1, const uint8_t* target = nullptr);
  // Bytes 8 to 15: the sender identifier other finders put into their requests.
  DatagramBuilder& sender(const uint8_t* id);
  DatagramBuilder& tlv(uint16_t type, const Bytes& value);
  DatagramBuilder& text(uint16_t type, const std::string& value, std::size_t length);
  Bytes build() const;

 private:
  Bytes bytes_;
  uint32_t count_ = 0;
};

// One device of a crowd: its own source address (a local address of the simulator's
// namespace), its answer, and whether it answers by broadcast.
struct CrowdMember {
  uint32_t address;  // network order
  Bytes answer;
  bool byBroadcast = false;
};

struct Received {
  Bytes bytes;
  uint32_t fromAddress;  // network order
  uint16_t fromPort;
};

class Simulator {
 public:
  struct Options {
    std::string bindAddress = "0.0.0.0";  // 0.0.0.0 also receives broadcasts
    uint16_t port = 49444;
    // Requests from other senders are kept but not answered (0 answers every sender).
    uint32_t onlyFrom = 0;
    uint32_t onlyFromMask = 0xFFFFFFFF;  // compare only these bits of onlyFrom (network order)
    int answersPerRequest = 1;
    // Answers go to 255.255.255.255 at the sender's port: only for isolated test networks.
    bool answerByBroadcast = false;
    // Bound to one address at a fixed port: also listen on its interface's broadcast addresses.
    bool hearBroadcasts = true;
  };

  Simulator(Options options, Bytes answer);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Binds and starts the receiving thread; false (with errno text in error()) when binding fails.
  bool start();
  void stop();
  const std::string& error() const { return error_; }

  void setAnswer(Bytes answer);
  // From now on every discovery request is answered by each member of the crowd (and not with
  // the simulator's own answer); an empty crowd gives the answer back to the simulator.
  void setCrowd(std::vector<CrowdMember> crowd);
  // Answers sent so far, the simulator's own and the crowd's.
  std::size_t answersSent() const { return answersSent_.load(); }
  // Sends raw bytes from the simulator's socket.
  bool sendTo(const Bytes& bytes, uint32_t address, uint16_t port);

  std::vector<Received> received() const;
  // Waits until pred holds for the received datagrams or the time-out passes.
  bool waitFor(const std::function<bool(const std::vector<Received>&)>& pred, std::chrono::milliseconds timeout);

 private:
  void run();
  void answerAsCrowd(const Received& request, const std::vector<CrowdMember>& crowd);

  Options options_;
  int fd_ = -1;
  std::vector<int> listeners_;  // broadcast listeners, on the interface interfaceIndex_
  unsigned interfaceIndex_ = 0;
  std::atomic<std::size_t> answersSent_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::string error_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Bytes answer_;
  std::shared_ptr<const std::vector<CrowdMember>> crowd_;
  std::vector<Received> received_;
};

}  // namespace tqlxsim
