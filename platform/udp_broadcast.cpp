#include "platform/udp_broadcast.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

namespace {

uint32_t addressOf(const sockaddr* a) { return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr; }
bool isIpv4(const sockaddr* a) { return a != nullptr && a->sa_family == AF_INET; }

void addOnce(std::vector<uint32_t>& addresses, uint32_t address) {
  if (address != 0 && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
    addresses.push_back(address);
  }
}

}  // namespace

BroadcastScope broadcastScope(uint32_t localAddress) {
  BroadcastScope scope;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return scope;
  const ifaddrs* owner = nullptr;
  for (const ifaddrs* i = list; i != nullptr && owner == nullptr; i = i->ifa_next) {
    if (isIpv4(i->ifa_addr) && i->ifa_name != nullptr && addressOf(i->ifa_addr) == localAddress) owner = i;
  }
  for (const ifaddrs* i = list; i != nullptr && owner == nullptr; i = i->ifa_next) {
    if (isIpv4(i->ifa_addr) && isIpv4(i->ifa_netmask) && i->ifa_name != nullptr && (i->ifa_flags & IFF_LOOPBACK) != 0 &&
        ((addressOf(i->ifa_addr) ^ localAddress) & addressOf(i->ifa_netmask)) == 0) {
      owner = i;
    }
  }
  if (owner != nullptr) {
    // A labelled address ("eth0:1") belongs to the device named before the colon.
    std::string device(owner->ifa_name);
    device = device.substr(0, device.find(':'));
    scope.interfaceIndex = if_nametoindex(device.c_str());
    scope.addresses.push_back(htonl(INADDR_BROADCAST));
    // The kernel takes the all-ones host part as broadcast on subnets with room for one, and the
    // interface's configured broadcast address besides.
    if (isIpv4(owner->ifa_netmask)) {
      const uint32_t mask = ntohl(addressOf(owner->ifa_netmask));
      if (mask != 0xFFFFFFFFu && mask != 0xFFFFFFFEu) addOnce(scope.addresses, localAddress | htonl(~mask));
    }
    if ((owner->ifa_flags & IFF_BROADCAST) != 0 && isIpv4(owner->ifa_broadaddr)) {
      addOnce(scope.addresses, addressOf(owner->ifa_broadaddr));
    }
  }
  freeifaddrs(list);
  return scope;
}

int openBroadcastListener(uint32_t broadcastAddress, uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(port);
  at.sin_addr.s_addr = broadcastAddress;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0 ||
      ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::size_t requestReceiveBuffer(int fd, std::size_t bytes) {
  const int asked = static_cast<int>(std::min<std::size_t>(bytes, 0x3FFFFFFF));
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
  int granted = 0;
  socklen_t size = sizeof granted;
  if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &size) != 0 || granted <= 0) return 0;
  // The kernel doubles the request to leave room for its own bookkeeping and reports the double.
  return static_cast<std::size_t>(granted) / 2;
}

DatagramBatch::DatagramBatch(std::size_t capacity, std::size_t datagramSize)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      datagramSize_(datagramSize),
      data_(capacity_ * datagramSize),
      control_(capacity_ * kControlSize),
      peers_(capacity_),
      parts_(capacity_),
      messages_(capacity_) {}

int DatagramBatch::receive(int fd) {
  for (std::size_t i = 0; i < capacity_; ++i) {
    parts_[i].iov_base = data_.data() + i * datagramSize_;
    parts_[i].iov_len = datagramSize_;
    msghdr& m = messages_[i].msg_hdr;
    m.msg_name = &peers_[i];
    m.msg_namelen = sizeof peers_[i];
    m.msg_iov = &parts_[i];
    m.msg_iovlen = 1;
    m.msg_control = control_.data() + i * kControlSize;
    m.msg_controllen = kControlSize;
    m.msg_flags = 0;
    messages_[i].msg_len = 0;
  }
  const int n = ::recvmmsg(fd, messages_.data(), static_cast<unsigned>(capacity_), MSG_DONTWAIT, nullptr);
  if (n >= 0) return n;
  return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
}

DatagramBatch::Datagram DatagramBatch::operator[](std::size_t i) const {
  msghdr m = messages_[i].msg_hdr;  // a copy: the control-message walk wants it mutable
  Datagram d{};
  d.data = data_.data() + i * datagramSize_;
  d.size = messages_[i].msg_len;
  d.truncated = (m.msg_flags & MSG_TRUNC) != 0;
  if (m.msg_namelen >= sizeof(sockaddr_in) && peers_[i].ss_family == AF_INET) {
    const auto* peer = reinterpret_cast<const sockaddr_in*>(&peers_[i]);
    d.from = peer->sin_addr.s_addr;
    d.fromPort = ntohs(peer->sin_port);
  }
  for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
    if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO && c->cmsg_len >= CMSG_LEN(sizeof(in_pktinfo))) {
      in_pktinfo info;
      std::memcpy(&info, CMSG_DATA(c), sizeof info);
      d.arrivalInterface = static_cast<unsigned>(info.ipi_ifindex);
    }
  }
  return d;
}

}  // namespace platform
