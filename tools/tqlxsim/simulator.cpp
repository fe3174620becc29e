#include "simulator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  thread_ = std::thread([this] { run(); });
  return true;
}

void Simulator::stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Simulator::setAnswer(Bytes answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answer_ = std::move(answer);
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
  uint8_t buffer[2048];
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n =
        ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) continue;
    Received r{Bytes(buffer, buffer + n), from.sin_addr.s_addr, ntohs(from.sin_port)};
    const bool discovery = n == 28 && get32(buffer) == 0x54514C58 && get32(buffer + 4) == 0 && get32(buffer + 24) == 0;
    const bool accepted = options_.onlyFrom == 0 ||
                          (options_.onlyFrom & options_.onlyFromMask) == (from.sin_addr.s_addr & options_.onlyFromMask);
    Bytes answer;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.push_back(std::move(r));
      answer = answer_;
    }
    changed_.notify_all();
    if (discovery && accepted && !answer.empty()) {
      if (options_.answerByBroadcast) from.sin_addr.s_addr = htonl(INADDR_BROADCAST);
      for (int i = 0; i < options_.answersPerRequest; ++i) {
        ::sendto(fd_, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&from), fromLength);
      }
    }
  }
}

}  // namespace tqlxsim
