// Upgrade sessions across threads: the bounded wait for a camera that never reports, results that
// arrive after their session ended or after the manager is gone, concurrent chunks of one
// upgrade, and parallel upgrades of different cameras.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/firmware_upgrade/upgrade_fixture.h"

namespace upgrade_test {
namespace {

using namespace std::chrono_literals;

// Waits until `count` FirmwareUpgrade calls reached the plugin.
void awaitSends(const UpgradeTest& /*unused*/, const testcam::Library& lib, size_t count) {
  for (int i = 0; i < 500; ++i) {
    size_t sent = 0;
    for (const testcam::Call& call : lib.calls()) sent += call.name == "FirmwareUpgrade" ? 1 : 0;
    if (sent >= count) return;
    std::this_thread::sleep_for(5ms);
  }
  FAIL() << "the chunk never reached the camera";
}

using UpgradeThreadsTest = UpgradeTest;

TEST_F(UpgradeThreadsTest, ACameraThatNeverReportsTimesOut) {
  DevHost::setUpgradeResultWaitForTests(150ms);
  // No report for the first chunk.
  expectJson(run("UpgradeStart", startJson()), 500, "{\"error\":\"SendTimeout_expired\"}", 7);
  EXPECT_EQ(acme_.liveDevices(), 0);
  expectJson(run("UpgradeChunk", chunkJson(1, 2)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  // Nor for a later one.
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  acme_.setResult("FwCallbackResult", INT64_MIN);
  expectJson(run("UpgradeChunk", chunkJson(2, 2)), 500, "{\"error\":\"SendTimeout_expired\"}", 7);
  EXPECT_EQ(acme_.liveDevices(), 0);
  // The camera is free again.
  reportWith(0);
  expectJson(run("UpgradeStart", startJson()), 200, "{\"upgradeGuid\":\"3\"}", 0);
}

TEST_F(UpgradeThreadsTest, AChunkRefusedOutrightAnswersWithoutTheFullWait) {
  struct Case {
    int64_t answer;
    const char* body;
  };
  const Case cases[] = {{2, "{\"error\":\"communication_error\"}"}, {202, "{\"error\":\"invalid_file\"}"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    acme_.reset();
    acme_.setResult("FirmwareUpgrade", c.answer);  // and no report
    const auto before = std::chrono::steady_clock::now();
    expectJson(run("UpgradeStart", startJson()), 500, c.body, 7);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_EQ(acme_.liveDevices(), 0);
  }
  // A report that comes despite the refusal is the one taken.
  acme_.reset();
  acme_.setResult("FirmwareUpgrade", 2);
  reportWith(0);
  expectJson(run("UpgradeStart", startJson()), 200, "{\"upgradeGuid\":\"3\"}", 0);
}

TEST_F(UpgradeThreadsTest, AReportAfterTheSessionEndedFindsNothing) {
  DevHost::setUpgradeResultWaitForTests(100ms);
  reportWith(0, 400);  // arrives long after the request gave up and the camera was quit
  testing::internal::CaptureStdout();
  expectJson(run("UpgradeStart", startJson()), 500, "{\"error\":\"SendTimeout_expired\"}", 7);
  EXPECT_EQ(acme_.liveDevices(), 0);
  reinterpret_cast<JoinFn>(acme_.symbol("TestCamJoinCallbacks"))();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "user_data Test failed\n");
}

TEST_F(UpgradeThreadsTest, AReportAfterTheManagerIsGoneFindsNothing) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  const auto registered = acmeCalls("SetFwUploadClbk");
  ASSERT_EQ(registered.size(), 1u);
  const auto callback = reinterpret_cast<FwUploadCallbackFn>(static_cast<uintptr_t>(registered[0].args[0]));
  void* const user = reinterpret_cast<void*>(static_cast<uintptr_t>(registered[0].args[1]));

  // The manager goes with the upgrade alive: its camera is quit.
  FreeDeploymentClientWrapper();
  EXPECT_EQ(acme_.liveDevices(), 0);
  EXPECT_EQ(acmeCalls("Quit").size(), 1u);

  // A new manager hands out the same id again; the old camera's late report reaches neither.
  ASSERT_EQ(InitDeploymentClientWrapper((std::string(TEST_PLUGIN_DIR) + "/upgrade_acme").c_str()), 1);
  ASSERT_EQ(run("UpgradeStart", startJson()).body, "{\"upgradeGuid\":\"1\"}");
  testing::internal::CaptureStdout();
  EXPECT_EQ(callback(nullptr, 201, user), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "user_data Test failed\n");
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 2)));
}

TEST_F(UpgradeThreadsTest, ASecondChunkWhileOneIsSentIsRefused) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  reportWith(0, 300);
  auto sending = std::async(std::launch::async, [] { return run("UpgradeChunk", chunkJson(1, 2)); });
  awaitSends(*this, acme_, 2);
  // Whatever its chunk number, it neither waits nor ends the upgrade being sent.
  for (int number : {2, 3, 7}) {
    expectJson(run("UpgradeChunk", chunkJson(1, number)), 500, "{\"error\":\"too_many_upgrade_in_progress\"}", 0);
  }
  expectOkWithoutBody(sending.get());
  reportWith(0);
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 3, "true")));
}

TEST_F(UpgradeThreadsTest, AChunkWhileTheFirstIsSentIsRefused) {
  reportWith(0, 300);
  auto starting = std::async(std::launch::async, [] { return run("UpgradeStart", startJson()); });
  awaitSends(*this, acme_, 1);
  expectJson(run("UpgradeChunk", chunkJson(1, 1)), 500, "{\"error\":\"too_many_upgrade_in_progress\"}", 0);
  // Other cameras do not wait for it.
  reportWith(0);
  const auto before = std::chrono::steady_clock::now();
  expectJson(run("UpgradeStart", startJson("10.0.0.8")), 200, "{\"upgradeGuid\":\"2\"}", 0);
  EXPECT_EQ(starting.wait_for(0s), std::future_status::timeout) << "the other start waited for the first";
  EXPECT_LT(std::chrono::steady_clock::now() - before, 250ms);
  expectJson(starting.get(), 200, "{\"upgradeGuid\":\"1\"}", 0);
}

TEST_F(UpgradeThreadsTest, AReportFromInsideFirmwareUpgradeIsTaken) {
  reportWith(0);
  acme_.setResult("FwCallbackInline", 1);
  expectJson(run("UpgradeStart", startJson()), 200, "{\"upgradeGuid\":\"1\"}", 0);
  acme_.setResult("FwCallbackResult", 201);
  expectJson(run("UpgradeChunk", chunkJson(1, 2)), 401, "{\"error\":\"camera-not-authorized\"}", 7);
}

TEST_F(UpgradeThreadsTest, ParallelUpgradesOfDifferentCameras) {
  constexpr int kCameras = 8;
  constexpr int kChunks = 5;
  reportWith(0, 2);
  testing::internal::CaptureStdout();
  std::atomic<int> failures{0};
  std::vector<std::thread> hosts;
  for (int c = 0; c < kCameras; ++c) {
    hosts.emplace_back([c, &failures] {
      const Reply start = run("UpgradeStart", startJson("10.2.0." + std::to_string(c + 1)));
      if (start.rc != 0) {
        ++failures;
        return;
      }
      const int id = std::stoi(start.body.substr(std::string("{\"upgradeGuid\":\"").size()));
      for (int n = 2; n <= kChunks; ++n) {
        if (run("UpgradeChunk", chunkJson(id, n, n == kChunks ? "true" : "false")).rc != 0) ++failures;
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(acme_.liveDevices(), 0);
  EXPECT_EQ(acmeCalls("FirmwareUpgrade").size(), static_cast<size_t>(kCameras * kChunks));
}

}  // namespace
}  // namespace upgrade_test
