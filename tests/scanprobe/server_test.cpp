// The discovery server and the plugin state over loopback, against a simulated TQLX device. Every
// test here makes the plugin broadcast, so each first checks that the namespace holds nothing
// but loopback. The simulator binds the wildcard address (it hears every broadcast on loopback)
// and answers only senders of this process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <cstring>
#include <thread>

#include "module_state.h"
#include "server.h"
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

Bytes answerNamed(const std::string& serial) {
  const Bytes iface = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 10, 1, 1, 7, 255, 255, 255, 0, 10, 1, 1, 1};
  return DatagramBuilder().tlv(kTlvInterface, iface).tlv(kTlvModel, {6, 0, 7, 0}).text(kTlvSerialNumber, serial, 16).build();
}

std::vector<Report> withSerial(const std::vector<Report>& reports, const char* serial) {
  std::vector<Report> out;
  for (const Report& r : reports) {
    if (std::strcmp(r.desc.SerialNumber, serial) == 0) out.push_back(r);
  }
  return out;
}

// Datagrams the simulator got from one of our addresses.
std::size_t countFrom(const std::vector<Received>& received, uint32_t from, const Bytes& bytes) {
  std::size_t n = 0;
  for (const Received& r : received) n += r.fromAddress == from && r.bytes == bytes;
  return n;
}

std::size_t fromAddress(const std::vector<Received>& received, uint32_t from) {
  std::size_t n = 0;
  for (const Received& r : received) n += r.fromAddress == from;
  return n;
}

// A simulator that answers only this process's addresses.
Simulator::Options answeringUs() {
  Simulator::Options options;
  options.onlyFrom = loopbackAddress(0);
  options.onlyFromMask = processAddressMask();
  return options;
}

class ServerTest : public testing::Test {
 protected:
  void SetUp() override {
    SCANPROBE_REQUIRE_ISOLATION();
    models_ = parse_model_table(kModels);
    io_ = std::make_shared<boost::asio::io_context>();
    work_.emplace(boost::asio::make_work_guard(*io_));
    thread_ = std::thread([this] { io_->run(); });
  }
  void TearDown() override {
    servers_.clear();
    work_.reset();
    if (io_) io_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::shared_ptr<server> open(uint32_t address, Recorder* recorder, bool identity,
                               std::chrono::milliseconds timeout = 3000ms) {
    auto s = std::make_shared<server>(io_, address, recorder ? &Recorder::recordCallback : nullptr, recorder,
                                      identity, models_, timeout);
    servers_.push_back(s);
    return s;
  }

  Recorder recorder_;  // outlives every server of the test
  ModelTable models_;
  std::shared_ptr<boost::asio::io_context> io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::vector<std::shared_ptr<server>> servers_;
};

}  // namespace

TEST_F(ServerTest, SearchReportsEveryAnswerWithTheLocalAddress) {
  const uint32_t local = loopbackAddress(1);
  Simulator sim(answeringUs(), answerNamed("SRV-1"));
  ASSERT_TRUE(sim.start()) << sim.error();

  Recorder& recorder = recorder_;
  auto s = open(local, &recorder, false);
  ASSERT_TRUE(s->open_endpoint());
  s->arm_search(&Recorder::recordCallback, &recorder);
  s->send_discovery_request();
  s->send_discovery_request();

  // The device answers both requests: two reports.
  ASSERT_TRUE(recorder.waitFor(2));
  std::this_thread::sleep_for(50ms);
  const auto reports = withSerial(recorder.reports(), "SRV-1");
  ASSERT_EQ(reports.size(), 2u);
  for (const Report& r : reports) {
    EXPECT_EQ(r.localAddress, local);
    EXPECT_EQ(r.user, &recorder);
    EXPECT_STREQ(r.desc.ModelName, "Nvr Seven");
    EXPECT_STREQ(r.desc.ifaces[0].addrs[0].IP, "10.1.1.7/24");
  }
  EXPECT_EQ(countFrom(sim.received(), local, discovery_request()), 2u);
}

TEST_F(ServerTest, HostileAnswersAreDroppedAndTheServerKeepsListening) {
  const uint32_t local = loopbackAddress(2);
  Simulator::Options options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;  // any port: this test only sends
  Simulator sim(options, {});
  ASSERT_TRUE(sim.start()) << sim.error();

  Recorder& recorder = recorder_;
  auto s = open(local, &recorder, false);
  ASSERT_TRUE(s->open_endpoint());
  s->arm_search(&Recorder::recordCallback, &recorder);

  Bytes truncated = answerNamed("HOSTILE");
  truncated.resize(truncated.size() - 3);  // the serial number TLV reaches past the end
  Bytes oversized = answerNamed("BIG");
  oversized.resize(1500, 0xEE);  // more than the receive buffer: dropped, not read cut
  const Bytes hostile[] = {Bytes(5, 0), DatagramBuilder().build(), DatagramBuilder(2).tlv(0, {'x'}).build(), truncated,
                           oversized};
  for (const Bytes& b : hostile) ASSERT_TRUE(sim.sendTo(b, local, kTqlxPort));
  ASSERT_TRUE(sim.sendTo(answerNamed("AFTER"), local, kTqlxPort));

  ASSERT_TRUE(recorder.waitFor(2));
  std::this_thread::sleep_for(50ms);
  const auto reports = recorder.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_STREQ(reports[0].desc.SerialNumber, "");  // the walk stopped before the serial number
  EXPECT_STREQ(reports[0].desc.ModelName, "Nvr Seven");
  EXPECT_STREQ(reports[1].desc.SerialNumber, "AFTER");
}

TEST_F(ServerTest, NothingIsReportedAfterTheSearchTimesOut) {
  const uint32_t local = loopbackAddress(3);
  Simulator::Options options;
  options.bindAddress = "127.0.0.1";
  options.port = 0;
  Simulator sim(options, {});
  ASSERT_TRUE(sim.start()) << sim.error();

  Recorder& recorder = recorder_;
  auto s = open(local, &recorder, false, 150ms);
  ASSERT_TRUE(s->open_endpoint());
  s->arm_search(&Recorder::recordCallback, &recorder);
  ASSERT_TRUE(sim.sendTo(answerNamed("IN-TIME"), local, kTqlxPort));
  ASSERT_TRUE(recorder.waitFor(1));
  // arm_search replaced the wait open_endpoint started: the search server is finished already.
  EXPECT_TRUE(s->finished());

  std::this_thread::sleep_for(400ms);
  ASSERT_TRUE(sim.sendTo(answerNamed("LATE"), local, kTqlxPort));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.reports().size(), 1u);
}

TEST_F(ServerTest, OpeningFailsWhenThePortIsHeldWithoutReuse) {
  const uint32_t local = loopbackAddress(4);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kTqlxPort);
  a.sin_addr.s_addr = local;
  // A holder without address reuse cannot bind while a simulator of a test running beside this one
  // holds the wildcard address; such simulators live for a fraction of a second.
  const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
  bool held = false;
  for (int attempt = 0; attempt < 100 && !held; ++attempt) {
    held = ::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (!held) std::this_thread::sleep_for(20ms);
  }
  if (held) {
    auto s = open(local, &recorder_, false);
    EXPECT_FALSE(s->open_endpoint());
    EXPECT_TRUE(s->finished());
    s->arm_search(&Recorder::recordCallback, &recorder_);  // harmless on a server that never opened
    s->send_discovery_request();
  } else {
    ADD_FAILURE() << "UDP port " << kTqlxPort << " stayed busy on the wildcard address";
  }
  ::close(holder);

  // Through the plugin state, on an address of no interface: the entry is dropped, nothing reported.
  ModuleState state;
  state.start(kModels);
  const uint32_t foreign = ipv4("192.0.2.1");
  state.find(&Recorder::recordCallback, &recorder_, &foreign, 1);
  EXPECT_FALSE(recorder_.waitFor(1, 100ms));
}

TEST_F(ServerTest, IdentityServerAnswersRequestsInTheHostsName) {
  const uint32_t local = loopbackAddress(5);
  Simulator sim(Simulator::Options{}, {});
  ASSERT_TRUE(sim.start()) << sim.error();

  DeviceDesc identity;
  initDeviceDesc(identity);
  identity.ifaceCount = 1;
  std::strcpy(identity.ifaces[0].MACaddress, "02:00:00:00:00:05");
  std::strcpy(identity.ifaces[0].addrs[0].IP, (dotted(local) + "/8").c_str());
  std::strcpy(identity.DeviceName, "Host");
  auto s = open(local, nullptr, true);
  ASSERT_TRUE(s->open_endpoint());
  s->set_identity(identity);

  const uint8_t sender[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  const uint8_t target[8] = {0x02, 0, 0, 0, 0, 0x77, 0, 0};
  const Bytes requests[] = {DatagramBuilder(0).sender(sender).build(),
                            // A blink for another device is answered too.
                            DatagramBuilder(0, target).sender(sender).tlv(kTlvBlink, {}).build()};
  for (const Bytes& request : requests) {
    const std::size_t before = sim.received().size();
    ASSERT_TRUE(sim.sendTo(request, local, kTqlxPort));
    ASSERT_TRUE(sim.waitFor(
        [&](const std::vector<Received>& r) {
          for (std::size_t i = before; i < r.size(); ++i) {
            if (r[i].fromAddress == local) return true;
          }
          return false;
        },
        3000ms));
  }
  for (const Received& r : sim.received()) {
    if (r.fromAddress != local) continue;
    EXPECT_EQ(Bytes(r.bytes.begin() + 16, r.bytes.begin() + 24), Bytes(sender, sender + 8));
    DeviceDesc back;
    ASSERT_TRUE(build_device_desc(r.bytes.data(), r.bytes.size(), models_, back));
    EXPECT_STREQ(back.DeviceName, "Host");
    EXPECT_STREQ(back.ifaces[0].MACaddress, "02:00:00:00:00:05");
    EXPECT_EQ(+back.ifaces[0].addrs[0].IP, dotted(local) + "/8");
  }

  // Stopped: no more answers.
  s->stop();
  const std::size_t before = fromAddress(sim.received(), local);
  ASSERT_TRUE(sim.sendTo(requests[0], local, kTqlxPort));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(fromAddress(sim.received(), local), before);
}

namespace {

class PluginStateTest : public testing::Test {
 protected:
  void SetUp() override {
    SCANPROBE_REQUIRE_ISOLATION();
    state_.start(kModels);
  }
  Recorder recorder_, second_;  // destroyed after state_, which stops every server
  ModuleState state_;
};

}  // namespace

TEST_F(PluginStateTest, FindOpensOneServerPerAddressAndSendsTwoRequestsEach) {
  const uint32_t addresses[] = {loopbackAddress(11), loopbackAddress(12), loopbackAddress(13)};
  Simulator sim(answeringUs(), answerNamed("FIND"));
  ASSERT_TRUE(sim.start()) << sim.error();
  auto fromUs = [&](const std::vector<Received>& r) {
    std::size_t n = 0;
    for (uint32_t a : addresses) n += countFrom(r, a, discovery_request());
    return n;
  };

  Recorder& recorder = recorder_;
  state_.find(&Recorder::recordCallback, &recorder, addresses, 3);
  ASSERT_TRUE(sim.waitFor([&](const std::vector<Received>& r) { return fromUs(r) == 6; }, 3000ms));
  // Every request is answered and reported with the address it went out on.
  ASSERT_TRUE(recorder.waitFor(6));
  for (uint32_t a : addresses) {
    std::size_t n = 0;
    for (const Report& r : withSerial(recorder.reports(), "FIND")) n += r.localAddress == a;
    EXPECT_EQ(n, 2u) << dotted(a);
  }

  // At once again: the servers are replaced (the old ones hold the finished flag), six more requests.
  Recorder& second = second_;
  state_.find(&Recorder::recordCallback, &second, addresses, 3);
  ASSERT_TRUE(sim.waitFor([&](const std::vector<Received>& r) { return fromUs(r) == 12; }, 3000ms));
  ASSERT_TRUE(second.waitFor(6));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(withSerial(recorder.reports(), "FIND").size(), 6u) << "the first search got answers of the second";
}

TEST_F(PluginStateTest, IdentityResponseStartsOnceAndIsReplacedOnlyAfterStopping) {
  const uint32_t local = loopbackAddress(14);
  Simulator sim(Simulator::Options{}, {});
  ASSERT_TRUE(sim.start()) << sim.error();
  auto record = [&](const char* name) {
    DeviceDesc d;
    initDeviceDesc(d);
    d.ifaceCount = 1;
    std::strcpy(d.ifaces[0].addrs[0].IP, dotted(local).c_str());
    std::strcpy(d.DeviceName, name);
    return d;
  };
  auto answeredName = [&]() {
    const std::size_t before = sim.received().size();
    EXPECT_TRUE(sim.sendTo(DatagramBuilder(0).build(), local, kTqlxPort));
    std::string name;
    sim.waitFor(
        [&](const std::vector<Received>& r) {
          for (std::size_t i = before; i < r.size(); ++i) {
            DeviceDesc d;
            if (r[i].fromAddress == local && build_device_desc(r[i].bytes.data(), r[i].bytes.size(), {}, d)) {
              name = d.DeviceName;
              return true;
            }
          }
          return false;
        },
        3000ms);
    return name;
  };

  const DeviceDesc first = record("First");
  const DeviceDesc second = record("Second");
  EXPECT_EQ(state_.identityResponse(&first, &local, 1, true), 0);
  EXPECT_EQ(answeredName(), "First");
  EXPECT_EQ(state_.identityResponse(&second, &local, 1, true), 0);
  EXPECT_EQ(answeredName(), "First");
  EXPECT_EQ(state_.identityResponse(nullptr, &local, 1, false), 0);
  EXPECT_EQ(state_.identityResponse(&second, &local, 1, true), 0);
  EXPECT_EQ(answeredName(), "Second");

  // A search on the identity server's address reuses it: it keeps answering after the search.
  Recorder& recorder = recorder_;
  state_.find(&Recorder::recordCallback, &recorder, &local, 1);
  EXPECT_EQ(answeredName(), "Second");
  EXPECT_EQ(state_.identityResponse(nullptr, &local, 1, false), 0);

  // An address that cannot be bound: result 1.
  const uint32_t foreign = ipv4("192.0.2.1");
  EXPECT_EQ(state_.identityResponse(&first, &foreign, 1, true), 1);
}

TEST_F(PluginStateTest, OnLoopbackAnIdentityServerAnswersItsOwnSearchAndOtherFinders) {
  // No simulator: every datagram here is a broadcast on loopback between two servers.
  const uint32_t host = loopbackAddress(15);
  const uint32_t finder = loopbackAddress(16);
  DeviceDesc identity;
  initDeviceDesc(identity);
  identity.ifaceCount = 1;
  std::strcpy(identity.ifaces[0].addrs[0].IP, (dotted(host) + "/8").c_str());
  std::strcpy(identity.DeviceName, "Host");
  ASSERT_EQ(state_.identityResponse(&identity, &host, 1, true), 0);

  auto hostReports = [](const Recorder& recorder) {
    std::size_t n = 0;
    for (const Report& r : recorder.reports()) n += std::strcmp(r.desc.DeviceName, "Host") == 0;
    return n;
  };
  // Its own two requests come back through the broadcast and are answered: the host itself.
  Recorder& own = recorder_;
  state_.find(&Recorder::recordCallback, &own, &host, 1);
  ASSERT_TRUE(own.waitFor(2));
  EXPECT_GE(hostReports(own), 2u);
  EXPECT_EQ(own.reports()[0].localAddress, host);
  EXPECT_EQ(+own.reports()[0].desc.ifaces[0].addrs[0].IP, dotted(host) + "/8");

  // A finder on another loopback address hears the host's answers to its broadcasts.
  Recorder& other = second_;
  state_.find(&Recorder::recordCallback, &other, &finder, 1);
  ASSERT_TRUE(other.waitFor(2));
  EXPECT_EQ(hostReports(other), other.reports().size());
  EXPECT_EQ(other.reports()[0].localAddress, finder);
}

TEST(PluginSends, BlinkAndNetConfigGoOutOnEveryAddress) {
  SCANPROBE_REQUIRE_ISOLATION();
  const uint32_t addresses[] = {loopbackAddress(21), loopbackAddress(22)};
  Simulator sim(Simulator::Options{}, {});
  ASSERT_TRUE(sim.start()) << sim.error();

  const Datagram blink8 = blink_request(mac_from_text("00:11:22:33:44:55:66:77"));
  ASSERT_EQ(send_blink("00:11:22:33:44:55:66:77", addresses, 2), 0);
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  cfg.nameChanged = 1;
  std::strcpy(cfg.name, "Renamed");
  ASSERT_EQ(send_net_config("admin", "secret", "00:11:22:33:44:55", "00:11:22:33:44:55", cfg, addresses, 2), 0);
  const Datagram netcfg =
      net_config_request("admin", "secret", mac_from_text("00:11:22:33:44:55"), mac_from_text("00:11:22:33:44:55"), cfg);

  ASSERT_TRUE(sim.waitFor(
      [&](const std::vector<Received>& r) {
        for (uint32_t a : addresses) {
          if (countFrom(r, a, blink8) != 1 || countFrom(r, a, netcfg) != 1) return false;
        }
        return true;
      },
      3000ms));
  for (const Received& r : sim.received()) {
    if (r.fromAddress == addresses[0]) {
      EXPECT_NE(r.fromPort, kTqlxPort) << "sent from a port of its own";
    }
  }

  EXPECT_EQ(send_blink("00:11:22:33:44:55", addresses, 0), 1);
  EXPECT_EQ(send_net_config("u", "p", "m", "n", cfg, addresses, 0), 1);
  // An address of no local interface cannot be bound: 7, and the later addresses are skipped.
  const uint32_t foreign[] = {ipv4("192.0.2.1"), addresses[0]};
  const std::size_t before = countFrom(sim.received(), addresses[0], blink8);
  EXPECT_EQ(send_blink("00:11:22:33:44:55:66:77", foreign, 2), 7);
  EXPECT_EQ(send_net_config("u", "p", "m", "n", cfg, foreign, 2), 7);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(countFrom(sim.received(), addresses[0], blink8), before);
}
