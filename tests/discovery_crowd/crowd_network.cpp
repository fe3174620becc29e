#include "crowd_network.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "test_support.h"

namespace crowd_test {

namespace {

using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;

uint32_t ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t address;
  std::memcpy(&address, bytes, 4);
  return address;
}

std::string dottedText(uint32_t address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// A camera of the shipped model table (model 0, sub-model 1), with the TLVs devices usually send.
Bytes answerOf(std::size_t i, int round) {
  uint8_t address[4];
  const uint32_t own = deviceAddress(i);
  std::memcpy(address, &own, 4);
  const Bytes iface = {0x02, 0x80, 0x00, 0x01, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i), 0, 0,
                       address[0], address[1], address[2], address[3], 255, 255, 0, 0, 10, 80, 0, 1};
  char name[32];
  std::snprintf(name, sizeof name, "Crowd camera %04zu", i);
  return DatagramBuilder()
      .tlv(2, iface)
      .tlv(3, {0, 0, 1, 0})
      .text(4097, name, 24)
      .text(14, deviceSerial(i), 12)
      .text(0, "round-" + std::to_string(round), 12)
      .tlv(6, {10, 80, 0, 1})
      .tlv(7, {1, 0, 0, 0, 0, 0, 0, 0})
      .tlv(4098, {0, 0, 0, 0})
      .build();
}

}  // namespace

uint32_t deviceAddress(std::size_t i) {
  return ipv4(10, 80, static_cast<uint8_t>(1 + i / 250), static_cast<uint8_t>(1 + i % 250));
}

std::string deviceSerial(std::size_t i) {
  char serial[16];
  std::snprintf(serial, sizeof serial, "CRWD-%04zu", i);
  return serial;
}

CrowdNetwork::CrowdNetwork() : hostAddress_(ipv4(10, 80, 0, 1)) {
  if (problem_ = scanprobe_test::isolationProblem(); !problem_.empty()) {
    problem_ = "not broadcasting outside an isolated namespace: " + problem_;
    return;
  }
  host_ = std::make_unique<scanprobe_test::NamespaceThread>();
  crowd_ = std::make_unique<scanprobe_test::NamespaceThread>();
  for (scanprobe_test::NamespaceThread* ns : {host_.get(), crowd_.get()}) {
    if (!ns->error().empty()) {
      problem_ = "no network namespace of its own: " + ns->error();
      return;
    }
  }
  // Fixed link-layer addresses: the crowd knows the host's, as each real device would after
  // resolving it once, so no answer waits in (and overflows) one shared ARP queue.
  if (const std::string p = host_->shell(
          "ip link set lo up && ip link add cr0 address 02:80:00:00:00:01 type veth peer name cr1 address "
          "02:80:00:00:00:02 netns " +
          std::to_string(crowd_->tid()) + " && ip addr add 10.80.0.1/16 dev cr0 && ip link set cr0 up");
      !p.empty()) {
    problem_ = "cannot make the link (needs ip and veth support): " + p;
    return;
  }
  char batch[] = "/tmp/devhost-crowd-XXXXXX";
  const int fd = ::mkstemp(batch);
  if (fd < 0) {
    problem_ = "cannot write the address list";
    return;
  }
  {
    std::ostringstream lines;
    for (std::size_t i = 0; i < kCrowdSize; ++i) lines << "address add " << dottedText(deviceAddress(i)) << "/32 dev cr1\n";
    const std::string text = lines.str();
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) problem_ = "cannot write the address list";
  }
  if (problem_.empty()) {
    if (const std::string p = crowd_->shell(
            std::string("ip link set lo up && ip addr add 10.80.0.2/16 dev cr1 && ip -batch ") + batch +
            " && ip link set cr1 up && ip neigh replace 10.80.0.1 lladdr 02:80:00:00:00:01 dev cr1 nud permanent");
        !p.empty()) {
      problem_ = "cannot set up the crowd's addresses: " + p;
    }
  }
  ::unlink(batch);
  if (!problem_.empty()) return;
  for (auto [ns, ours] : {std::pair{host_.get(), "cr0"}, std::pair{crowd_.get(), "cr1"}}) {
    if (const std::string stray = ns->strayInterfaces({ours}); !stray.empty()) {
      problem_ = "not broadcasting beside interfaces this test did not make:" + stray;
      return;
    }
  }
  tqlxsim::Simulator::Options options;
  options.bindAddress = "10.80.0.2";
  sim_ = std::make_unique<tqlxsim::Simulator>(options, Bytes{});
  bool started = false;
  crowd_->run([&] { started = sim_->start(); });
  if (!started) problem_ = "the crowd cannot bind its port: " + sim_->error();
}

CrowdNetwork::~CrowdNetwork() {
  if (sim_) sim_->stop();
}

void CrowdNetwork::startRound(int round) {
  std::vector<tqlxsim::CrowdMember> members;
  members.reserve(kCrowdSize);
  for (std::size_t i = 0; i < kCrowdSize; ++i) members.push_back({deviceAddress(i), answerOf(i, round), i % 4 == 3});
  sim_->setCrowd(std::move(members));
}

bool CrowdNetwork::waitForAnswersSent(std::size_t n, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (answersSent() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

uint64_t CrowdNetwork::hostUdpDrops() {
  uint64_t drops = 0;
  host_->run([&] {
    // The counters of the namespace this thread is in.
    std::ifstream snmp("/proc/thread-self/net/snmp");
    std::string header, values;
    while (std::getline(snmp, header) && std::getline(snmp, values)) {
      if (header.rfind("Udp:", 0) != 0) continue;
      std::istringstream names(header), numbers(values);
      std::string name, number;
      while (names >> name && numbers >> number) {
        if (name == "InErrors") drops = std::stoull(number);
      }
    }
  });
  return drops;
}

CrowdCount::CrowdCount(int round) : version_("round-" + std::to_string(round)), perDevice_(kCrowdSize, 0) {}

int DH_STDCALL CrowdCount::onDevices(DeviceDesc* records, unsigned count, void* user, unsigned localAddress) {
  auto* self = static_cast<CrowdCount*>(user);
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    for (unsigned r = 0; r < count; ++r) {
      ++self->total_;
      if (self->interface_ != 0 && localAddress != self->interface_) ++self->wrongInterface_;
      unsigned index = 0;
      char tail = 0;
      if (std::sscanf(records[r].SerialNumber, "CRWD-%4u%c", &index, &tail) == 1 && index < kCrowdSize &&
          self->version_ == records[r].Version) {
        ++self->perDevice_[index];
      } else {
        ++self->strays_;
      }
    }
  }
  self->changed_.notify_all();
  return 0;
}

bool CrowdCount::waitForTotal(std::size_t n, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return total_ >= n; });
}

std::size_t CrowdCount::total() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return total_;
}

std::size_t CrowdCount::strays() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return strays_;
}

std::size_t CrowdCount::wrongInterface() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wrongInterface_;
}

std::size_t CrowdCount::devicesReported(unsigned times) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (const unsigned c : perDevice_) n += c == times;
  return n;
}

}  // namespace crowd_test
