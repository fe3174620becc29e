#include "server.h"

#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>
#include <cstring>

#include "tqlx_datagram.h"

namespace scanprobe {

namespace asio = boost::asio;
using boost::system::error_code;

server::server(std::shared_ptr<asio::io_context> io, uint32_t localAddress, DiscoveryCallback callback, void* user,
               bool identityMode, const ModelTable& models, std::chrono::steady_clock::duration searchTimeout)
    : io_(std::move(io)),
      socket_(*io_),
      timer_(*io_),
      callback_(callback),
      user_(user),
      localAddress_(localAddress),
      localAddressText_(dotted(localAddress)),
      identityMode_(identityMode),
      models_(models),
      searchTimeout_(searchTimeout) {
  initDeviceDesc(identity_);
  initDeviceDesc(report_);
}

server::~server() { stop(); }

bool server::open_endpoint() {
  error_code ec;
  const asio::ip::address_v4 address = asio::ip::make_address_v4(localAddressText_, ec);
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    if (!ec) socket_.open(asio::ip::udp::v4(), ec);
    if (!ec) socket_.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) socket_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket_.bind(asio::ip::udp::endpoint(address, kTqlxPort), ec);
    if (ec) {
      error_code ignored;
      socket_.close(ignored);
      finished_.store(true, std::memory_order_release);
      return false;
    }
  }
  start_receive();
  if (!identityMode_.load()) {
    std::lock_guard<std::mutex> io(ioMutex_);
    arm_timer_locked();
  }
  return true;
}

void server::arm_search(DiscoveryCallback callback, void* user) {
  std::lock_guard<std::mutex> guard(lock_);
  callback_ = callback;
  user_ = user;
  std::lock_guard<std::mutex> io(ioMutex_);
  arm_timer_locked();
}

void server::arm_timer_locked() {
  // Setting the expiry cancels a wait still pending; its handler then sees operation_aborted.
  timer_.expires_after(searchTimeout_);
  std::weak_ptr<server> weak = weak_from_this();
  timer_.async_wait([weak](const error_code& error) {
    if (auto self = weak.lock()) self->handle_timeout(error);
  });
}

void server::send_discovery_request() {
  const Datagram request = discovery_request();
  broadcast(request.data(), request.size());
}

void server::set_identity(const DeviceDesc& identity) {
  std::lock_guard<std::mutex> guard(lock_);
  std::memcpy(&identity_, &identity, sizeof identity_);
  identityMode_.store(true);
}

void server::stop() {
  identityMode_.store(false);
  std::lock_guard<std::mutex> io(ioMutex_);
  error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
}

void server::broadcast(const void* data, std::size_t size) {
  const asio::ip::udp::endpoint destination(asio::ip::address_v4::broadcast(), kTqlxPort);
  std::lock_guard<std::mutex> io(ioMutex_);
  error_code ignored;
  socket_.send_to(asio::buffer(data, size), destination, MSG_NOSIGNAL, ignored);
}

void server::start_receive() {
  std::weak_ptr<server> weak = weak_from_this();
  std::lock_guard<std::mutex> io(ioMutex_);
  if (!socket_.is_open()) return;
  socket_.async_receive_from(asio::buffer(buffer_), sender_, [weak](const error_code& error, std::size_t size) {
    if (auto self = weak.lock()) self->handle_receive(error, size);
  });
}

void server::handle_receive(const error_code& error, std::size_t size) {
  if (error) return;  // closed, or the socket failed: this server stays deaf
  switch (classify_datagram(buffer_, size)) {
    case DatagramKind::kAnswer: {
      build_device_desc(buffer_, size, models_, report_);
      DiscoveryCallback callback;
      void* user;
      {
        std::lock_guard<std::mutex> guard(lock_);
        callback = callback_;
        user = user_;
      }
      if (callback != nullptr) callback(&report_, 1, user, localAddress_);
      break;
    }
    case DatagramKind::kRequest:
      if (identityMode_.load()) send_identity_answer(buffer_ + 8);
      break;
    case DatagramKind::kIgnored:
      break;
  }
  start_receive();
}

void server::send_identity_answer(const uint8_t* requestSender) {
  Datagram answer;
  {
    std::lock_guard<std::mutex> guard(lock_);
    answer = build_identity_answer(requestSender, identity_, localAddressText_, localAddress_);
  }
  if (!answer.empty()) broadcast(answer.data(), answer.size());
}

void server::handle_timeout(const error_code& error) {
  if (!identityMode_.load()) finished_.store(true, std::memory_order_release);
  if (error == asio::error::operation_aborted) return;
  {
    // A wait that completed just before arm_search set a new expiry must not end the new search.
    std::lock_guard<std::mutex> io(ioMutex_);
    if (timer_.expiry() > asio::steady_timer::clock_type::now()) return;
  }
  std::lock_guard<std::mutex> guard(lock_);
  callback_ = nullptr;
  user_ = nullptr;
  if (finished()) stop();
}

}  // namespace scanprobe
