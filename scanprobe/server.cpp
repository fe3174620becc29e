#include "server.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/ip/address_v4.hpp>
#include <cerrno>
#include <cstring>

#include "tqlx_datagram.h"

namespace scanprobe {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {
// A message of one buffer with room for control data, to or from one IPv4 peer.
msghdr one_part_message(sockaddr_in& peer, iovec& part, unsigned char* control, std::size_t controlSize) {
  msghdr message{};
  message.msg_name = &peer;
  message.msg_namelen = sizeof peer;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = controlSize;
  return message;
}
}  // namespace

server::server(std::shared_ptr<asio::io_context> io, uint32_t localAddress, DiscoveryCallback callback, void* user,
               bool identityMode, const ModelTable& models, std::chrono::steady_clock::duration searchTimeout)
    : io_(std::move(io)),
      socket_(*io_),
      timer_(*io_),
      broadcastSocket_(*io_),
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
  resolve_interface();
  if (interfaceIndex_ != 0) open_broadcast_listener();
  start_receive();
  start_broadcast_wait();
  if (!identityMode_.load()) {
    std::lock_guard<std::mutex> io(ioMutex_);
    arm_timer_locked();
  }
  return true;
}

void server::resolve_interface() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET || i->ifa_name == nullptr) continue;
    if (reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr != localAddress_) continue;
    // Broadcasts on loopback come only from programs of this host; such servers keep to their
    // bound socket.
    if ((i->ifa_flags & IFF_LOOPBACK) == 0) {
      // A labelled address ("eth0:1") belongs to the device named before the colon.
      std::string device(i->ifa_name);
      device = device.substr(0, device.find(':'));
      interfaceIndex_ = if_nametoindex(device.c_str());
      // The kernel takes the all-ones host part as broadcast on subnets with room for one, and the
      // interface's configured broadcast address besides.
      if (i->ifa_netmask != nullptr && i->ifa_netmask->sa_family == AF_INET) {
        const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        if (mask != 0xFFFFFFFFu && mask != 0xFFFFFFFEu) subnetBroadcast_ = localAddress_ | htonl(~mask);
      }
      if ((i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_broadaddr != nullptr &&
          i->ifa_broadaddr->sa_family == AF_INET) {
        configuredBroadcast_ = reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr;
      }
    }
    break;
  }
  freeifaddrs(list);
}

void server::open_broadcast_listener() {
  std::lock_guard<std::mutex> io(ioMutex_);
  error_code ec;
  broadcastSocket_.open(asio::ip::udp::v4(), ec);
  if (!ec) broadcastSocket_.set_option(asio::socket_base::broadcast(true), ec);
  if (!ec) broadcastSocket_.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) {
    const int on = 1;
    if (::setsockopt(broadcastSocket_.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0) {
      ec = error_code(errno, boost::system::system_category());
    }
  }
  if (!ec) broadcastSocket_.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), kTqlxPort), ec);
  if (!ec) broadcastSocket_.non_blocking(true, ec);
  if (ec) {
    // Without it the server still hears unicast answers on its bound socket.
    error_code ignored;
    broadcastSocket_.close(ignored);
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
  std::lock_guard<std::mutex> io(ioMutex_);
  error_code ignored;
  socket_.close(ignored);
  broadcastSocket_.close(ignored);
  timer_.cancel();
}

void server::broadcast(const void* data, std::size_t size) {
  const asio::ip::udp::endpoint destination(asio::ip::address_v4::broadcast(), kTqlxPort);
  std::lock_guard<std::mutex> io(ioMutex_);
  if (interfaceIndex_ == 0 || !socket_.is_open()) {
    error_code ignored;
    socket_.send_to(asio::buffer(data, size), destination, MSG_NOSIGNAL, ignored);
    return;
  }
  // Name the interface: the broadcast must leave where this server's address lives.
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kTqlxPort);
  to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
  iovec part{const_cast<void*>(data), size};
  alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr message = one_part_message(to, part, control, sizeof control);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = IPPROTO_IP;
  header->cmsg_type = IP_PKTINFO;
  header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_ifindex = static_cast<int>(interfaceIndex_);
  info.ipi_spec_dst.s_addr = localAddress_;
  std::memcpy(CMSG_DATA(header), &info, sizeof info);
  (void)::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL);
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
  handle_datagram(buffer_, size);
  start_receive();
}

void server::start_broadcast_wait() {
  std::weak_ptr<server> weak = weak_from_this();
  std::lock_guard<std::mutex> io(ioMutex_);
  if (!broadcastSocket_.is_open()) return;
  broadcastSocket_.async_wait(asio::socket_base::wait_read, [weak](const error_code& error) {
    if (auto self = weak.lock()) self->handle_broadcast_ready(error);
  });
}

void server::handle_broadcast_ready(const error_code& error) {
  if (error) return;  // closed: the listener ends with the server
  ssize_t size;
  in_pktinfo info{};
  bool haveInfo = false;
  {
    std::lock_guard<std::mutex> io(ioMutex_);
    if (!broadcastSocket_.is_open()) return;
    sockaddr_in from{};
    iovec part{broadcastBuffer_, sizeof broadcastBuffer_};
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo)) + 64];
    msghdr message = one_part_message(from, part, control, sizeof control);
    size = ::recvmsg(broadcastSocket_.native_handle(), &message, MSG_DONTWAIT);
    if (size < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;  // the socket failed
    // A datagram cut to the buffer would be read as a different, shorter one.
    if (size >= 0 && (message.msg_flags & MSG_TRUNC) != 0) size = -1;
    for (cmsghdr* c = size >= 0 ? CMSG_FIRSTHDR(&message) : nullptr; c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof info)) {
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        haveInfo = true;
      }
    }
  }
  // Only broadcasts that reached this server's interface: unicast to other local addresses and
  // broadcasts on other interfaces belong to other servers, or to nobody.
  const uint32_t destination = info.ipi_addr.s_addr;
  const bool broadcastDestination = destination == htonl(INADDR_BROADCAST) ||
                                    (subnetBroadcast_ != 0 && destination == subnetBroadcast_) ||
                                    (configuredBroadcast_ != 0 && destination == configuredBroadcast_);
  if (size >= 0 && haveInfo && static_cast<unsigned>(info.ipi_ifindex) == interfaceIndex_ && broadcastDestination) {
    handle_datagram(broadcastBuffer_, static_cast<std::size_t>(size));
  }
  start_broadcast_wait();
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
