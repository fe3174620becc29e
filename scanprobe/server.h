#pragma once
// The TQLX exchange on one local IPv4 interface: one UDP socket bound to the interface address
// at the TQLX port, one receive always pending while open, and a five-second search timer.
// Linux delivers broadcasts only to sockets bound to the wildcard address, so a server on a
// non-loopback interface also listens on 0.0.0.0 at the TQLX port and takes from there only the
// broadcasts that arrived on its own interface; its broadcasts are sent out of that interface.
// Search servers report answers through the host's callback until the timer expires; identity
// servers answer every request in the host's name.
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

#include "common/discovery_abi.h"
#include "model_table.h"

namespace scanprobe {

constexpr std::chrono::seconds kDiscoveryTimeout{5};
constexpr std::size_t kReceiveBufferSize = 1024;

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
  // Finds the interface that owns the local address; loopback and unknown addresses get none.
  void resolve_interface();
  void open_broadcast_listener();
  void start_receive();
  void handle_receive(const boost::system::error_code& error, std::size_t size);
  void start_broadcast_wait();
  void handle_broadcast_ready(const boost::system::error_code& error);
  // Reports an answer or answers a request; runs on the I/O thread.
  void handle_datagram(const uint8_t* data, std::size_t size);
  void handle_timeout(const boost::system::error_code& error);
  void send_identity_answer(const uint8_t* requestSender);
  void arm_timer_locked();
  // Sends to the TQLX broadcast destination; errors are ignored.
  void broadcast(const void* data, std::size_t size);

  std::shared_ptr<boost::asio::io_context> io_;
  // Asio objects are not safe for concurrent use: every call on socket_ and timer_ holds ioMutex_
  // (a leaf lock, taken after lock_ where both are held).
  std::mutex ioMutex_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::ip::udp::endpoint sender_;
  boost::asio::steady_timer timer_;
  uint8_t buffer_[kReceiveBufferSize];
  // Receive-only, bound to the wildcard address; closed when the server has no interface of its own.
  boost::asio::ip::udp::socket broadcastSocket_;
  uint8_t broadcastBuffer_[kReceiveBufferSize];

  std::mutex lock_;  // callback_, user_, identity_
  DiscoveryCallback callback_;
  DeviceDesc identity_;
  void* user_;

  const uint32_t localAddress_;
  const std::string localAddressText_;
  unsigned interfaceIndex_ = 0;     // 0: no interface of its own; set before the first receive
  uint32_t subnetBroadcast_ = 0;      // network order, 0 for none: the all-ones host part
  uint32_t configuredBroadcast_ = 0;  // network order, 0 for none: the interface's own setting
  std::atomic<bool> identityMode_;
  std::atomic<bool> finished_{false};
  const ModelTable& models_;
  const std::chrono::steady_clock::duration searchTimeout_;
  DeviceDesc report_;  // only the I/O thread touches it; keeps the record off its small stack
};

}  // namespace scanprobe
