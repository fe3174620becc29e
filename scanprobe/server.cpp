#include "server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/address_v4.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tqlx_datagram.h"

namespace scanprobe {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

std::atomic<std::size_t> receiveBufferCap{0};

// Sizes a socket's receive buffer for a crowd's burst. A kernel that grants less (Debian's stock
// net.core.rmem_max is 212992 bytes) is named once per process: large searches may then lose
// answers, and only the host's administrator can change that.
void size_receive_buffer(int fd) {
  const std::size_t cap = receiveBufferCap.load();
  const std::size_t asked = cap != 0 && cap < kSocketReceiveBuffer ? cap : kSocketReceiveBuffer;
  const std::size_t granted = platform::requestReceiveBuffer(fd, asked);
  if (granted >= asked) return;
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    std::fprintf(stderr,
                 "scanprobe: the kernel granted a UDP receive buffer of %zu bytes of the %zu asked for "
                 "(net.core.rmem_max); a search answered by many devices at once may lose answers\n",
                 granted, asked);
  }
}

}  // namespace

void set_receive_buffer_cap(std::size_t bytes) { receiveBufferCap.store(bytes); }

server::server(std::shared_ptr<asio::io_context> io, uint32_t localAddress, DiscoveryCallback callback, void* user,
               bool identityMode, const ModelTable& models, std::chrono::steady_clock::duration searchTimeout)
    : io_(std::move(io)),
      bound_(*io_, false),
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
    asio::ip::udp::socket& socket = bound_.socket;
    if (!ec) socket.open(asio::ip::udp::v4(), ec);
    if (!ec) socket.set_option(asio::socket_base::broadcast(true), ec);
    if (!ec) socket.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) socket.bind(asio::ip::udp::endpoint(address, kTqlxPort), ec);
    if (ec) {
      error_code ignored;
      socket.close(ignored);
      finished_.store(true, std::memory_order_release);
      return false;
    }
    size_receive_buffer(socket.native_handle());
  }
  const platform::BroadcastScope scope = platform::broadcastScope(localAddress_);
  interfaceIndex_ = scope.interfaceIndex;
  if (interfaceIndex_ != 0) open_broadcast_listeners(scope);
  start_wait(bound_);
  for (const auto& listener : listeners_) start_wait(*listener);
  if (!identityMode_.load()) {
    std::lock_guard<std::mutex> io(ioMutex_);
    arm_timer_locked();
  }
  return true;
}

void server::open_broadcast_listeners(const platform::BroadcastScope& scope) {
  std::lock_guard<std::mutex> io(ioMutex_);
  for (const uint32_t address : scope.addresses) {
    // One that cannot be bound (another program holds that address without reuse) leaves the
    // server deaf to that broadcast address only.
    const int fd = platform::openBroadcastListener(address, kTqlxPort);
    if (fd < 0) continue;
    auto listener = std::make_unique<Receiver>(*io_, true);
    error_code ec;
    listener->socket.assign(asio::ip::udp::v4(), fd, ec);
    if (ec) {
      ::close(fd);
      continue;
    }
    size_receive_buffer(fd);
    listeners_.push_back(std::move(listener));
  }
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
  stopped_.store(true);
  std::lock_guard<std::mutex> io(ioMutex_);
  error_code ignored;
  bound_.socket.close(ignored);
  for (const auto& listener : listeners_) listener->socket.close(ignored);
  timer_.cancel();
}

void server::broadcast(const void* data, std::size_t size) {
  std::lock_guard<std::mutex> io(ioMutex_);
  if (!bound_.socket.is_open()) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kTqlxPort);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  iovec part{const_cast<void*>(data), size};
  msghdr message{};
  message.msg_name = &to;
  message.msg_namelen = sizeof to;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Name the interface: the broadcast must leave where this server's address lives.
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  if (interfaceIndex_ != 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = static_cast<int>(interfaceIndex_);
    info.ipi_spec_dst.s_addr = localAddress_;
    std::memcpy(CMSG_DATA(header), &info, sizeof info);
  }
  (void)::sendmsg(bound_.socket.native_handle(), &message, MSG_NOSIGNAL);
}

void server::start_wait(Receiver& receiver) {
  std::weak_ptr<server> weak = weak_from_this();
  std::lock_guard<std::mutex> io(ioMutex_);
  if (!receiver.socket.is_open()) return;
  // The receiver lives as long as the server, which the handler checks first.
  receiver.socket.async_wait(asio::socket_base::wait_read, [weak, &receiver](const error_code& error) {
    if (auto self = weak.lock()) self->handle_readable(receiver, error);
  });
}

void server::handle_readable(Receiver& receiver, const error_code& error) {
  if (error) return;  // closed: the receiver ends with the server
  for (std::size_t handled = 0; handled < kReceivesPerWakeup;) {
    int count;
    {
      std::lock_guard<std::mutex> io(ioMutex_);
      if (!receiver.socket.is_open()) return;
      count = receiver.batch.receive(receiver.socket.native_handle());
    }
    if (count < 0) {
      if (errno == EINTR) continue;
      return;  // the socket failed: this receiver stays deaf
    }
    for (int i = 0; i < count && !stopped_.load(); ++i) {
      const platform::DatagramBatch::Datagram d = receiver.batch[static_cast<std::size_t>(i)];
      // A datagram cut to the buffer would be read as a different, shorter one.
      if (d.truncated) continue;
      // Broadcasts that reached another interface belong to other servers, or to nobody.
      if (receiver.broadcast && d.arrivalInterface != interfaceIndex_) continue;
      handle_datagram(d.data, d.size);
    }
    if (static_cast<std::size_t>(count) < receiver.batch.capacity()) break;  // the queue is empty
    handled += static_cast<std::size_t>(count);
  }
  start_wait(receiver);
}

void server::handle_datagram(const uint8_t* data, std::size_t size) {
  switch (classify_datagram(data, size)) {
    case DatagramKind::kAnswer: {
      build_device_desc(data, size, models_, report_);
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
      if (identityMode_.load()) send_identity_answer(data + 8);
      break;
    case DatagramKind::kIgnored:
      break;
  }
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
