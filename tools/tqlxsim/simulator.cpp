#include "simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/udp_broadcast.h"

namespace tqlxsim {

namespace {
void put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
constexpr std::size_t kCrowdSendBatch = 64;
}  // namespace

DatagramBuilder::DatagramBuilder(uint32_t messageType, const uint8_t* target) {
  put32(bytes_, 0x54514C58);
  put32(bytes_, messageType);
  bytes_.insert(bytes_.end(), 8, 0);
  if (target != nullptr) {
    bytes_.insert(bytes_.end(), target, target + 8);
  } else {
    bytes_.insert(bytes_.end(), 8, 0);
  }
  put32(bytes_, 0);
}

DatagramBuilder& DatagramBuilder::sender(const uint8_t* id) {
  std::memcpy(bytes_.data() + 8, id, 8);
  return *this;
}

DatagramBuilder& DatagramBuilder::tlv(uint16_t type, const Bytes& value) {
  put16(bytes_, type);
  put16(bytes_, static_cast<uint16_t>(value.size()));
  bytes_.insert(bytes_.end(), value.begin(), value.end());
  ++count_;
  return *this;
}

DatagramBuilder& DatagramBuilder::text(uint16_t type, const std::string& value, std::size_t length) {
  Bytes v(length, 0);
  std::memcpy(v.data(), value.data(), std::min(length, value.size()));
  return tlv(type, v);
}

Bytes DatagramBuilder::build() const {
  Bytes b = bytes_;
  for (int i = 0; i < 4; ++i) b[24 + i] = static_cast<uint8_t>(count_ >> (8 * i));
  return b;
}

Simulator::Simulator(Options options, Bytes answer) : options_(std::move(options)), answer_(std::move(answer)) {}

Simulator::~Simulator() { stop(); }

bool Simulator::start() {
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(options_.port);
  if (inet_pton(AF_INET, options_.bindAddress.c_str(), &addr.sin_addr) != 1 ||
      ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error_ = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  if (options_.hearBroadcasts && options_.port != 0 && addr.sin_addr.s_addr != htonl(INADDR_ANY)) {
    const platform::BroadcastScope scope = platform::broadcastScope(addr.sin_addr.s_addr);
    interfaceIndex_ = scope.interfaceIndex;
    for (const uint32_t address : scope.addresses) {
      const int fd = platform::openBroadcastListener(address, options_.port);
      if (fd >= 0) listeners_.push_back(fd);
    }
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

void Simulator::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  for (const int fd : listeners_) ::close(fd);
  listeners_.clear();
}

void Simulator::setAnswer(Bytes answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
}

void Simulator::setCrowd(std::vector<CrowdMember> crowd) {
  auto shared = crowd.empty() ? nullptr : std::make_shared<const std::vector<CrowdMember>>(std::move(crowd));
  std::lock_guard<std::mutex> lock(mutex_);
  crowd_ = std::move(shared);
}

bool Simulator::sendTo(const Bytes& bytes, uint32_t address, uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  return ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
         static_cast<ssize_t>(bytes.size());
}

std::vector<Received> Simulator::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

bool Simulator::waitFor(const std::function<bool(const std::vector<Received>&)>& pred,
                        std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return pred(received_); });
}

void Simulator::run() {
  std::vector<pollfd> fds{{fd_, POLLIN, 0}};
  for (const int fd : listeners_) fds.push_back({fd, POLLIN, 0});
  platform::DatagramBatch batch(16, 2048);
  while (!stopping_) {
    if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
    for (std::size_t f = 0; f < fds.size(); ++f) {
      if ((fds[f].revents & POLLIN) == 0) continue;
      const int n = batch.receive(fds[f].fd);
      for (int i = 0; i < n; ++i) {
        const platform::DatagramBatch::Datagram d = batch[static_cast<std::size_t>(i)];
        // A broadcast that reached another interface is not for this device.
        if (f > 0 && d.arrivalInterface != interfaceIndex_) continue;
        Received r{Bytes(d.data, d.data + d.size), d.from, d.fromPort};
        const bool discovery =
            d.size == 28 && get32(d.data) == 0x54514C58 && get32(d.data + 4) == 0 && get32(d.data + 24) == 0;
        const bool accepted = options_.onlyFrom == 0 ||
                              (options_.onlyFrom & options_.onlyFromMask) == (d.from & options_.onlyFromMask);
        Bytes own;
        std::shared_ptr<const std::vector<CrowdMember>> crowd;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          received_.push_back(r);
          own = answer_;
          crowd = crowd_;
        }
        changed_.notify_all();
        if (!discovery || !accepted) continue;
        if (crowd) {
          answerAsCrowd(r, *crowd);
          continue;
        }
        if (own.empty()) continue;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(r.fromPort);
        to.sin_addr.s_addr = options_.answerByBroadcast ? htonl(INADDR_BROADCAST) : r.fromAddress;
        for (int a = 0; a < options_.answersPerRequest; ++a) {
          if (::sendto(fd_, own.data(), own.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) {
            ++answersSent_;
          }
        }
      }
    }
  }
}

// Every member answers from its own address: the source goes in each message's IP_PKTINFO, and
// the answers leave in batches, as fast as the stack takes them.
void Simulator::answerAsCrowd(const Received& request, const std::vector<CrowdMember>& crowd) {
  struct Slot {
    sockaddr_in to;
    iovec part;
    alignas(cmsghdr) unsigned char control[CMSG_SPACE(sizeof(in_pktinfo))];
  };
  std::vector<Slot> slots(std::min(crowd.size(), kCrowdSendBatch));
  std::vector<mmsghdr> messages(slots.size());
  for (std::size_t first = 0; first < crowd.size(); first += kCrowdSendBatch) {
    const std::size_t count = std::min(kCrowdSendBatch, crowd.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      const CrowdMember& member = crowd[first + i];
      Slot& slot = slots[i];
      slot.to = sockaddr_in{};
      slot.to.sin_family = AF_INET;
      slot.to.sin_port = htons(request.fromPort);
      slot.to.sin_addr.s_addr = member.byBroadcast ? htonl(INADDR_BROADCAST) : request.fromAddress;
      slot.part = iovec{const_cast<uint8_t*>(member.answer.data()), member.answer.size()};
      std::memset(slot.control, 0, sizeof slot.control);
      msghdr& m = messages[i].msg_hdr;
      m = msghdr{};
      m.msg_name = &slot.to;
      m.msg_namelen = sizeof slot.to;
      m.msg_iov = &slot.part;
      m.msg_iovlen = 1;
      m.msg_control = slot.control;
      m.msg_controllen = sizeof slot.control;
      cmsghdr* header = CMSG_FIRSTHDR(&m);
      header->cmsg_level = IPPROTO_IP;
      header->cmsg_type = IP_PKTINFO;
      header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
      in_pktinfo info{};
      info.ipi_spec_dst.s_addr = member.address;
      std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    std::size_t sent = 0;
    while (sent < count) {
      const int n = ::sendmmsg(fd_, messages.data() + sent, static_cast<unsigned>(count - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ++sent;  // this member's answer cannot go out (e.g. its address is not local): skip it
        continue;
      }
      sent += static_cast<std::size_t>(n);
      answersSent_ += static_cast<std::size_t>(n);
    }
  }
}

}  // namespace tqlxsim
