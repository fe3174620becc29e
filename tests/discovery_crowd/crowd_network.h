#pragma once
// A crowd of simulated TQLX devices on a veth link: the host side and the crowd each live in a
// network namespace of their own, joined by one veth pair,
//   host cr0 10.80.0.1/16 <-> cr1 10.80.0.2/16 crowd
// and every device of the crowd answers from an address of its own on cr1 (10.80.1.1 on), one in
// four of them by broadcast. One simulator plays them all, sending the answers as fast as the
// stack takes them: the burst a real crowd brings when it answers one search.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/discovery_abi.h"
#include "namespace_thread.h"
#include "tqlxsim/simulator.h"

namespace crowd_test {

constexpr std::size_t kCrowdSize = 1000;

class CrowdNetwork {
 public:
  CrowdNetwork();
  ~CrowdNetwork();

  // Empty when the crowd is answering; else why it could not be set up (the test skips).
  const std::string& problem() const { return problem_; }
  scanprobe_test::NamespaceThread& host() { return *host_; }
  uint32_t hostAddress() const { return hostAddress_; }

  // From now on every device answers with the version text "round-<round>".
  void startRound(int round);
  // Answers the crowd has sent so far.
  std::size_t answersSent() const { return sim_ ? sim_->answersSent() : 0; }
  bool waitForAnswersSent(std::size_t n, std::chrono::milliseconds timeout) const;
  // Datagrams the host namespace's UDP layer dropped so far (InErrors: full receive buffers
  // among them).
  uint64_t hostUdpDrops();

 private:
  std::unique_ptr<scanprobe_test::NamespaceThread> host_, crowd_;
  std::unique_ptr<tqlxsim::Simulator> sim_;
  uint32_t hostAddress_ = 0;
  std::string problem_;
};

// The address, serial number and device name of device i.
uint32_t deviceAddress(std::size_t i);
std::string deviceSerial(std::size_t i);

// Counts the reports of one search per device; reports of another round or of no crowd device
// count as strays. Pass it as the user value of onDevices.
class CrowdCount {
 public:
  explicit CrowdCount(int round);
  static int DH_STDCALL onDevices(DeviceDesc* records, unsigned count, void* user, unsigned localAddress);

  // Waits until n reports came in (strays included) or the time-out passed.
  bool waitForTotal(std::size_t n, std::chrono::milliseconds timeout);
  std::size_t total() const;
  std::size_t strays() const;
  // How many devices were reported exactly `times` times.
  std::size_t devicesReported(unsigned times) const;
  std::size_t wrongInterface() const;
  void expectInterface(uint32_t address) { interface_ = address; }

 private:
  const std::string version_;
  uint32_t interface_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> perDevice_;
  std::size_t total_ = 0;
  std::size_t strays_ = 0;
  std::size_t wrongInterface_ = 0;
};

}  // namespace crowd_test
