// Discovery over a real broadcast-capable link. The host side and each simulated device live in
// network namespaces of their own, joined by veth pairs with private addresses:
//   host sp0 10.77.0.1/24 <-> sp1 10.77.0.2/24 device one
//   host sp2 10.78.0.1/24 <-> sp3 10.78.0.2/24 device two
// Each namespace is entered by one thread that runs the jobs meant for it. The tests skip when
// namespaces or links cannot be made, or when a namespace holds anything but what they created.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <tuple>

#include "module_state.h"
#include "namespace_thread.h"
#include "test_support.h"
#include "tqlx_datagram.h"
#include "tqlxsim/simulator.h"

using namespace scanprobe;
using namespace scanprobe_test;
using namespace std::chrono_literals;
using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;
using tqlxsim::Received;
using tqlxsim::Simulator;

namespace {

const char kModels[] =
    "modelno,model,sub_modelno,sub_model,zrt_model,device_class,setup_page,setup_is_https,proxy_has_2_port,set_blink\r\n"
    "0x0006,N,0x0007,Nvr Seven,Z,NVR/VMS,/nvr,FALSE,TRUE,TRUE\r\n";

Bytes answerWithSerial(const std::string& serial) {
  const Bytes iface = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 10, 77, 0, 2, 255, 255, 255, 0, 10, 77, 0, 1};
  return DatagramBuilder().tlv(kTlvInterface, iface).tlv(kTlvModel, {6, 0, 7, 0}).text(kTlvSerialNumber, serial, 16).build();
}

std::size_t countSerial(const std::vector<Report>& reports, const char* serial, uint32_t localAddress) {
  std::size_t n = 0;
  for (const Report& r : reports) n += std::strcmp(r.desc.SerialNumber, serial) == 0 && r.localAddress == localAddress;
  return n;
}

std::size_t requestsFrom(const std::vector<Received>& received, uint32_t from) {
  std::size_t n = 0;
  for (const Received& r : received) n += r.fromAddress == from && r.fromPort == kTqlxPort && r.bytes == discovery_request();
  return n;
}

std::size_t answersFrom(const std::vector<Received>& received, uint32_t from) {
  std::size_t n = 0;
  for (const Received& r : received) {
    n += r.fromAddress == from && r.bytes.size() >= 8 && r.bytes[4] == kTqlxAnswer;
  }
  return n;
}

DeviceDesc hostRecord(const char* ip) {
  DeviceDesc identity;
  initDeviceDesc(identity);
  identity.ifaceCount = 1;
  std::strcpy(identity.ifaces[0].MACaddress, "02:00:00:00:77:01");
  std::strcpy(identity.ifaces[0].addrs[0].IP, ip);
  std::strcpy(identity.DeviceName, "Host");
  return identity;
}

// Another program's UDP socket on the TQLX port.
struct Port {
  Port() = default;
  Port(uint32_t address, bool reuse) : fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
    const int on = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kTqlxPort);
    a.sin_addr.s_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      error = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
  }
  Port(Port&& other) noexcept { *this = std::move(other); }
  Port& operator=(Port&& other) noexcept {
    std::swap(fd, other.fd);
    std::swap(error, other.error);
    return *this;
  }
  ~Port() {
    if (fd >= 0) ::close(fd);
  }
  bool bound() const { return fd >= 0; }
  // Datagrams read until n came or the time-out passed.
  std::size_t countReceived(std::size_t n, std::chrono::milliseconds timeout) const {
    std::size_t got = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (got < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[2048];
      if (::recv(fd, buffer, sizeof buffer, 0) >= 0) ++got;
    }
    return got;
  }
  int fd = -1;
  std::string error;
};

class BroadcastTest : public testing::Test {
 protected:
  void SetUp() override {
    SCANPROBE_REQUIRE_ISOLATION();
    host_ = std::make_unique<NamespaceThread>();
    one_ = std::make_unique<NamespaceThread>();
    two_ = std::make_unique<NamespaceThread>();
    for (NamespaceThread* ns : {host_.get(), one_.get(), two_.get()}) {
      if (!ns->error().empty()) GTEST_SKIP() << "no network namespace of its own: " << ns->error();
    }
    const std::string links =
        "ip link set lo up && ip link add sp0 type veth peer name sp1 netns " + std::to_string(one_->tid()) +
        " && ip link add sp2 type veth peer name sp3 netns " + std::to_string(two_->tid()) +
        " && ip addr add 10.77.0.1/24 dev sp0 && ip addr add 10.78.0.1/24 dev sp2" +
        " && ip link set sp0 up && ip link set sp2 up";
    if (const std::string problem = host_->shell(links); !problem.empty()) GTEST_SKIP() << "cannot make links: " << problem;
    // A default route lets a device broadcast from the wildcard address.
    const std::tuple<NamespaceThread*, const char*, const char*> devices[] = {{one_.get(), "sp1", "10.77.0.2/24"},
                                                                               {two_.get(), "sp3", "10.78.0.2/24"}};
    for (const auto& [ns, dev, address] : devices) {
      const std::string up = std::string("ip link set lo up && ip addr add ") + address + " dev " + dev +
                             " && ip link set " + dev + " up && ip route add default dev " + dev;
      if (const std::string problem = ns->shell(up); !problem.empty()) GTEST_SKIP() << "cannot set up a device: " << problem;
    }
    const std::pair<NamespaceThread*, std::set<std::string>> expected[] = {
        {host_.get(), {"sp0", "sp2"}}, {one_.get(), {"sp1"}}, {two_.get(), {"sp3"}}};
    for (const auto& [ns, ours] : expected) {
      if (const std::string stray = ns->strayInterfaces(ours); !stray.empty()) {
        GTEST_SKIP() << "not broadcasting beside interfaces this test did not make:" << stray;
      }
    }
    state_.start(kModels);
  }

  // A simulated device inside the given namespace, bound to the wildcard address.
  std::unique_ptr<Simulator> device(NamespaceThread& ns, Bytes answer, bool byBroadcast) {
    Simulator::Options options;
    options.answerByBroadcast = byBroadcast;
    auto sim = std::make_unique<Simulator>(options, std::move(answer));
    bool started = false;
    ns.run([&] { started = sim->start(); });
    EXPECT_TRUE(started) << sim->error();
    return started ? std::move(sim) : nullptr;
  }

  void find(Recorder& recorder, uint32_t address) {
    host_->run([&] { state_.find(&Recorder::recordCallback, &recorder, &address, 1); });
  }

  const uint32_t link77_ = ipv4("10.77.0.1");
  const uint32_t link78_ = ipv4("10.78.0.1");
  std::unique_ptr<NamespaceThread> host_, one_, two_;
  Recorder recorder_;
  ModuleState state_;  // stopped before the recorder goes
  std::unique_ptr<Simulator> sim1_, sim2_;
};

}  // namespace

TEST_F(BroadcastTest, DeviceAnsweringByBroadcastIsReported) {
  sim1_ = device(*one_, answerWithSerial("BCAST-1"), true);
  ASSERT_TRUE(sim1_);
  find(recorder_, link77_);

  // Both requests left through the link, from the bound address and port, and both answers came back.
  ASSERT_TRUE(recorder_.waitFor(2));
  EXPECT_EQ(countSerial(recorder_.reports(), "BCAST-1", link77_), 2u);
  EXPECT_EQ(recorder_.reports()[0].desc.ModelName, std::string("Nvr Seven"));
  EXPECT_EQ(requestsFrom(sim1_->received(), link77_), 2u);
}

TEST_F(BroadcastTest, BroadcastsStayOnTheServersOwnInterface) {
  sim1_ = device(*one_, answerWithSerial("ONE"), true);
  sim2_ = device(*two_, answerWithSerial("TWO"), true);
  ASSERT_TRUE(sim1_ && sim2_);
  find(recorder_, link78_);
  ASSERT_TRUE(recorder_.waitFor(2));

  // The other link's device neither hears the search nor is heard by it; a subnet broadcast on the
  // server's own link is taken.
  ASSERT_TRUE(sim1_->sendTo(answerWithSerial("ONE-UNASKED"), htonl(INADDR_BROADCAST), kTqlxPort));
  ASSERT_TRUE(sim2_->sendTo(answerWithSerial("TWO-SUBNET"), ipv4("10.78.0.255"), kTqlxPort));
  ASSERT_TRUE(recorder_.waitFor(3));
  std::this_thread::sleep_for(50ms);
  const auto reports = recorder_.reports();
  EXPECT_EQ(countSerial(reports, "TWO", link78_), 2u);
  EXPECT_EQ(countSerial(reports, "TWO-SUBNET", link78_), 1u);
  EXPECT_EQ(reports.size(), 3u);
  EXPECT_EQ(requestsFrom(sim2_->received(), link78_), 2u);
  EXPECT_TRUE(sim1_->received().size() == 1u && sim1_->received()[0].fromAddress == ipv4("10.77.0.2"))
      << "only its own broadcast may reach device one";
}

TEST_F(BroadcastTest, ServersOnTwoLinksEachHearOnlyTheirOwn) {
  sim1_ = device(*one_, answerWithSerial("ONE"), true);
  sim2_ = device(*two_, answerWithSerial("TWO"), true);
  ASSERT_TRUE(sim1_ && sim2_);
  const uint32_t both[] = {link77_, link78_};
  host_->run([&] { state_.find(&Recorder::recordCallback, &recorder_, both, 2); });
  ASSERT_TRUE(recorder_.waitFor(4));

  // A broadcast reaches the listeners of both servers, and only the server of the link it came in
  // on takes it.
  ASSERT_TRUE(sim1_->sendTo(answerWithSerial("ONE-UNASKED"), htonl(INADDR_BROADCAST), kTqlxPort));
  ASSERT_TRUE(recorder_.waitFor(5));
  std::this_thread::sleep_for(50ms);
  const auto reports = recorder_.reports();
  EXPECT_EQ(countSerial(reports, "ONE", link77_), 2u);
  EXPECT_EQ(countSerial(reports, "TWO", link78_), 2u);
  EXPECT_EQ(countSerial(reports, "ONE-UNASKED", link77_), 1u);
  EXPECT_EQ(reports.size(), 5u);
  EXPECT_EQ(requestsFrom(sim1_->received(), link77_), 2u);
  EXPECT_EQ(requestsFrom(sim2_->received(), link78_), 2u);
}

TEST_F(BroadcastTest, ServersLeaveThePortToOtherPrograms) {
  sim1_ = device(*one_, {}, false);
  sim2_ = device(*two_, {}, false);
  ASSERT_TRUE(sim1_ && sim2_);
  // Another program shares the port on the wildcard address and gets the unicast sent to the
  // other link's address, before and after a server starts on the first link.
  Port other;
  host_->run([&] { other = Port(htonl(INADDR_ANY), true); });
  ASSERT_TRUE(other.bound()) << other.error;
  auto sendThree = [&] {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sim2_->sendTo(answerWithSerial("FOR-THE-OTHER"), link78_, kTqlxPort));
  };
  sendThree();
  EXPECT_EQ(other.countReceived(3, 500ms), 3u);
  DeviceDesc identity = hostRecord("10.77.0.1/24");
  int result = -1;
  host_->run([&] { result = state_.identityResponse(&identity, &link77_, 1, true); });
  ASSERT_EQ(result, 0);
  sendThree();
  EXPECT_EQ(other.countReceived(3, 500ms), 3u) << "the server took the other program's datagrams";
  other = Port();

  // While the server runs, the port stays free for binds without reuse on any other address.
  for (const uint32_t address : {ipv4("127.0.0.1"), link78_}) {
    Port port;
    host_->run([&] { port = Port(address, false); });
    EXPECT_TRUE(port.bound()) << dotted(address) << ": " << port.error;
  }

  // The server still hears its link's broadcasts: a request from device one is answered.
  ASSERT_TRUE(sim1_->sendTo(DatagramBuilder(0).build(), htonl(INADDR_BROADCAST), kTqlxPort));
  EXPECT_TRUE(sim1_->waitFor([&](const std::vector<Received>& r) { return answersFrom(r, link77_) > 0; }, 3000ms));
}

TEST_F(BroadcastTest, AnotherProgramHoldingThePortLeavesBroadcastsHeard) {
  // Another program holds the port on the other link's address without address reuse.
  Port holder;
  host_->run([&] { holder = Port(link78_, false); });
  ASSERT_TRUE(holder.bound()) << holder.error;
  sim1_ = device(*one_, answerWithSerial("BY-BROADCAST"), true);
  ASSERT_TRUE(sim1_);
  find(recorder_, link77_);
  ASSERT_TRUE(recorder_.waitFor(2));
  EXPECT_EQ(countSerial(recorder_.reports(), "BY-BROADCAST", link77_), 2u);
}

TEST_F(BroadcastTest, OversizedDatagramsAreDroppedByUnicastAndByBroadcast) {
  sim1_ = device(*one_, {}, false);
  ASSERT_TRUE(sim1_);
  find(recorder_, link77_);
  // A well-formed answer grown past the 1024-byte buffer by a long version TLV.
  Bytes oversized = DatagramBuilder()
                        .text(kTlvSerialNumber, "TOO-BIG", 16)
                        .tlv(kTlvVersion, Bytes(1068, 'v'))
                        .text(kTlvLongName, "after the cut", 64)
                        .build();
  ASSERT_EQ(oversized.size(), 1188u);
  for (const uint32_t to : {link77_, htonl(INADDR_BROADCAST)}) ASSERT_TRUE(sim1_->sendTo(oversized, to, kTqlxPort));
  // The server goes on listening either way.
  for (const uint32_t to : {link77_, htonl(INADDR_BROADCAST)}) {
    ASSERT_TRUE(sim1_->sendTo(answerWithSerial("FITS"), to, kTqlxPort));
  }
  ASSERT_TRUE(recorder_.waitFor(2));
  std::this_thread::sleep_for(50ms);
  const auto reports = recorder_.reports();
  EXPECT_EQ(countSerial(reports, "FITS", link77_), 2u);
  EXPECT_EQ(countSerial(reports, "TOO-BIG", link77_), 0u);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(BroadcastTest, IdentityServerAnswersBroadcastRequestsAndItsOwnSearch) {
  sim1_ = device(*one_, {}, false);
  ASSERT_TRUE(sim1_);
  DeviceDesc identity = hostRecord("10.77.0.1/24");
  int result = -1;
  host_->run([&] { result = state_.identityResponse(&identity, &link77_, 1, true); });
  ASSERT_EQ(result, 0);

  // Another finder on the link broadcasts a request: the answer names its sender identifier.
  const uint8_t sender[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_TRUE(sim1_->sendTo(DatagramBuilder(0).sender(sender).build(), htonl(INADDR_BROADCAST), kTqlxPort));
  ASSERT_TRUE(sim1_->waitFor(
      [&](const std::vector<Received>& received) {
        for (const Received& r : received) {
          DeviceDesc back;
          if (r.fromAddress == link77_ && r.bytes.size() >= 24 &&
              Bytes(r.bytes.begin() + 16, r.bytes.begin() + 24) == Bytes(sender, sender + 8) &&
              build_device_desc(r.bytes.data(), r.bytes.size(), {}, back)) {
            return std::strcmp(back.DeviceName, "Host") == 0;
          }
        }
        return false;
      },
      3000ms));

  // A search on the same address hears the server's own requests answered: the host itself.
  find(recorder_, link77_);
  ASSERT_TRUE(recorder_.waitFor(2));
  for (const Report& r : recorder_.reports()) {
    EXPECT_STREQ(r.desc.DeviceName, "Host");
    EXPECT_STREQ(r.desc.ifaces[0].addrs[0].IP, "10.77.0.1/24");
    EXPECT_EQ(r.localAddress, link77_);
  }
}
