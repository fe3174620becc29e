#pragma once
// The TQLX exchange on one local IPv4 interface: one UDP socket bound to the interface address
// at the TQLX port, always waiting to read while open, and a five-second search timer.
// Linux delivers a broadcast only to sockets bound to the wildcard address or to that broadcast
// address, so the server also listens on the interface's broadcast addresses at the TQLX port
// (platform/udp_broadcast.h) and takes from there only what arrived on its own interface; its
// broadcasts are sent out of that interface. The wildcard address stays free for other programs.
// Search servers report answers through the host's callback until the timer expires; identity
// servers answer every request in the host's name.
//
// A search of a crowd brings thousands of answers at once: every socket asks for a receive
// buffer that holds such a burst, and each wake-up reads every datagram queued, in batches.
//
// Host threads create, open, arm, feed and stop servers (always under the plugin's table mutex);
// the I/O thread runs every completion handler. Handlers hold only weak references, so a server
// dropped from the table is simply forgotten by the handlers still queued for it.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/discovery_abi.h"
#include "model_table.h"
#include "platform/udp_broadcast.h"

namespace scanprobe {

constexpr std::chrono::seconds kDiscoveryTimeout{5};
constexpr std::size_t kReceiveBufferSize = 1024;  // per datagram; a longer one is dropped
// Datagrams read per call, and at most per wake-up before other handlers get their turn.
constexpr std::size_t kReceiveBatch = 32;
constexpr std::size_t kReceivesPerWakeup = 1024;
// What each socket asks the kernel to queue: 1000 devices answering both requests of a search
// take about 2 MiB of kernel memory.
constexpr std::size_t kSocketReceiveBuffer = std::size_t{4} << 20;

// Tests hold the request down to what a stock system grants (0: no cap).
void set_receive_buffer_cap(std::size_t bytes);

class server : public std::enable_shared_from_this<server> {
 public:
  // models must outlive the server; it is read on the I/O thread without a lock.
  server(std::shared_ptr<boost::asio::io_context> io, uint32_t localAddress, DiscoveryCallback callback, void* user,
         bool identityMode, const ModelTable& models,
         std::chrono::steady_clock::duration searchTimeout = kDiscoveryTimeout);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  // Opens, binds to the local address at the TQLX port, starts receiving and (search servers)
  // arms the timer. False, with the finished flag set, when any step fails.
  bool open_endpoint();
  // Reports go to callback and user for the next five seconds.
  void arm_search(DiscoveryCallback callback, void* user);
  // Broadcasts one discovery request now; a failed send is ignored.
  void send_discovery_request();
  // Copies the host's record and answers requests from now on.
  void set_identity(const DeviceDesc& identity);
  void stop();

  bool finished() const { return finished_.load(std::memory_order_acquire); }
  uint32_t local_address() const { return localAddress_; }

 private:
  // One socket the server reads, with the batch its datagrams are read into.
  struct Receiver {
    Receiver(boost::asio::io_context& io, bool broadcast)
        : socket(io), broadcast(broadcast), batch(kReceiveBatch, kReceiveBufferSize) {}
    boost::asio::ip::udp::socket socket;
    const bool broadcast;  // a broadcast listener: only what arrived on the server's interface counts
    platform::DatagramBatch batch;
  };

  void open_broadcast_listeners(const platform::BroadcastScope& scope);
  void start_wait(Receiver& receiver);
  void handle_readable(Receiver& receiver, const boost::system::error_code& error);
  // Reports an answer or answers a request; runs on the I/O thread.
  void handle_datagram(const uint8_t* data, std::size_t size);
  void handle_timeout(const boost::system::error_code& error);
  void send_identity_answer(const uint8_t* requestSender);
  void arm_timer_locked();
  // Sends to the TQLX broadcast destination; errors are ignored.
  void broadcast(const void* data, std::size_t size);

  std::shared_ptr<boost::asio::io_context> io_;
  // Asio objects are not safe for concurrent use: every call on the sockets and timer_ holds
  // ioMutex_ (a leaf lock, taken after lock_ where both are held).
  std::mutex ioMutex_;
  Receiver bound_;  // the socket bound to the local address; requests and identity answers leave here
  // Receive-only, one per broadcast address of the interface; set up before the first wait.
  std::vector<std::unique_ptr<Receiver>> listeners_;
  boost::asio::steady_timer timer_;

  std::mutex lock_;  // callback_, user_, identity_
  DiscoveryCallback callback_;
  DeviceDesc identity_;
  void* user_;

  const uint32_t localAddress_;
  const std::string localAddressText_;
  unsigned interfaceIndex_ = 0;  // 0: no interface of its own; set before the first wait
  std::atomic<bool> identityMode_;
  std::atomic<bool> finished_{false};
  std::atomic<bool> stopped_{false};  // the rest of a batch read before stop() is not handled
  const ModelTable& models_;
  const std::chrono::steady_clock::duration searchTimeout_;
  DeviceDesc report_;  // only the I/O thread touches it; keeps the record off its small stack
};

}  // namespace scanprobe
