// Discovery over a real broadcast-capable link. The host side and each simulated device live in
// network namespaces of their own, joined by veth pairs with private addresses:
//   host sp0 10.77.0.1/24 <-> sp1 10.77.0.2/24 device one
//   host sp2 10.78.0.1/24 <-> sp3 10.78.0.2/24 device two
// Each namespace is entered by one thread that runs the jobs meant for it. The tests skip when
// namespaces or links cannot be made, or when a namespace holds anything but what they created.
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <thread>
#include <tuple>

#include "module_state.h"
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

// A thread inside a fresh network namespace; run() executes a job there and waits for it.
class NamespaceThread {
 public:
  NamespaceThread() {
    thread_ = std::thread([this] { loop(); });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return started_; });
  }
  ~NamespaceThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  const std::string& error() const { return error_; }
  long tid() const { return tid_; }

  void run(const std::function<void()>& job) {
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back([&] {
        job();
        done = true;
      });
    }
    changed_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done; });
  }

  // Runs a shell command in the namespace; empty when it succeeded.
  std::string shell(const std::string& command) {
    int status = -1;
    run([&] { status = std::system(command.c_str()); });
    return status == 0 ? std::string() : "'" + command + "' failed";
  }

  // Empty when the namespace holds only lo and the named interfaces.
  std::string strayInterfaces(const std::set<std::string>& ours) {
    std::string problem;
    run([&] {
      ifaddrs* list = nullptr;
      if (getifaddrs(&list) != 0) {
        problem = "getifaddrs failed";
        return;
      }
      for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_name != nullptr && std::strcmp(i->ifa_name, "lo") != 0 && ours.count(i->ifa_name) == 0) {
          problem += std::string(" ") + i->ifa_name;
        }
      }
      freeifaddrs(list);
    });
    return problem;
  }

 private:
  void loop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (::unshare(CLONE_NEWNET) != 0) error_ = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
      tid_ = ::syscall(SYS_gettid);
      started_ = true;
    }
    changed_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool started_ = false;
  bool quit_ = false;
  std::string error_;
  long tid_ = 0;
  std::thread thread_;
};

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

  // Both servers listen on the wildcard address: a broadcast reaches each, and only the server of
  // the link it came in on takes it.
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

TEST_F(BroadcastTest, WithoutTheWildcardListenerUnicastAnswersStillArrive) {
  // Another program holds the port on the other link's address without address reuse: the
  // wildcard address can no longer be bound, the server's own address still can.
  struct Holder {
    int fd = -1;
    ~Holder() {
      if (fd >= 0) ::close(fd);
    }
  } holder;
  host_->run([&] {
    holder.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kTqlxPort);
    a.sin_addr.s_addr = link78_;
    if (holder.fd >= 0 && ::bind(holder.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(holder.fd);
      holder.fd = -1;
    }
  });
  ASSERT_GE(holder.fd, 0) << std::strerror(errno);
  sim1_ = device(*one_, answerWithSerial("UNICAST"), false);
  ASSERT_TRUE(sim1_);
  find(recorder_, link77_);
  ASSERT_TRUE(recorder_.waitFor(2));
  EXPECT_EQ(countSerial(recorder_.reports(), "UNICAST", link77_), 2u);
  EXPECT_EQ(requestsFrom(sim1_->received(), link77_), 2u);

  // The server really runs without the wildcard listener: a broadcast goes unheard.
  ASSERT_TRUE(sim1_->sendTo(answerWithSerial("UNHEARD"), htonl(INADDR_BROADCAST), kTqlxPort));
  EXPECT_FALSE(recorder_.waitFor(3, 200ms));
}

TEST_F(BroadcastTest, IdentityServerAnswersBroadcastRequestsAndItsOwnSearch) {
  sim1_ = device(*one_, {}, false);
  ASSERT_TRUE(sim1_);
  DeviceDesc identity;
  initDeviceDesc(identity);
  identity.ifaceCount = 1;
  std::strcpy(identity.ifaces[0].MACaddress, "02:00:00:00:77:01");
  std::strcpy(identity.ifaces[0].addrs[0].IP, "10.77.0.1/24");
  std::strcpy(identity.DeviceName, "Host");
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
