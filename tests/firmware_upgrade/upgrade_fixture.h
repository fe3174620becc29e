/*
 * Gives the upgrade tests a deployment client with three test camera plugins loaded, and the
 * helpers to drive it. A test scripts the Acme camera with reportWith, sends commands through run
 * with JSON from startJson and chunkJson, and checks the Reply with expectJson or
 * expectOkWithoutBody. The result wait, the clock, the environment variable and the client belong
 * to the whole process, so TearDown resets them for the next test.
 */
#pragma once
// Runs "UpgradeStart" and "UpgradeChunk" through the flat deployment-client export against the
// test camera plugins, with the host's buffers guarded against writes past their sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devhost/deployment_client.h"
#include "devhost/plugin_man.h"
#include "devhost/upgrade_session.h"
#include "tests/camera_adapter/test_camera_library.h"

namespace upgrade_test {

struct Reply {
  int rc = 0;
  int status = 0;
  std::string body;
  std::string contentType;
};

// Ten bytes, the chunkSize that startJson and chunkJson announce; run sends them unless given
// other data.
inline const std::vector<char>& chunk() {
  static const std::vector<char> bytes(10, 'f');
  return bytes;
}

using JoinFn = void (*)();

class UpgradeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevHost::setUpgradeResultWaitForTests(std::chrono::milliseconds(5000));
    // The test plugin folders hold no settings file: take the shipped one (the maker's model names).
    ::setenv("DEVHOST_DEPLOYMENT_SETTINGS", DEVHOST_DEPLOYMENT_SETTINGS_FILE, 1);
    ASSERT_EQ(InitDeploymentClientWrapper((std::string(TEST_PLUGIN_DIR) + "/upgrade_acme").c_str()), 1);
    DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
    ASSERT_TRUE(manager->loadPlugin(testcam::pluginPath("upgrade_grandeye").c_str(), kLoadCameraPlugins));
    ASSERT_TRUE(manager->loadPlugin(testcam::pluginPath("upgrade_quorra").c_str(), kLoadCameraPlugins));
  }

  void TearDown() override {
    // The order matters: freeing the client quits the cameras of upgrades still open, joining lets
    // delayed reports finish, and only then is the count of live devices final.
    FreeDeploymentClientWrapper();
    for (testcam::Library* lib : {&acme_, &grandeye_, &quorra_}) {
      reinterpret_cast<JoinFn>(lib->symbol("TestCamJoinCallbacks"))();
      EXPECT_EQ(lib->liveDevices(), 0) << "a camera of an ended upgrade was not quit";
    }
    DevHost::setUpgradeClockForTests(nullptr);
    DevHost::setUpgradeResultWaitForTests(std::chrono::milliseconds(60000));
    ::unsetenv("DEVHOST_DEPLOYMENT_SETTINGS");
  }

  // Static, so threads can call it without the fixture object. With bodySize 256 the buffer holds
  // 272 bytes of '#', and the last 16 must still be '#' after the call.
  static Reply run(const char* command, const std::string& json, const char* data = chunk().data(),
                   int length = static_cast<int>(chunk().size()), int bodySize = 256) {
    constexpr int kTypeSize = 256;
    constexpr int kGuard = 16;
    std::vector<char> body(static_cast<size_t>(bodySize + kGuard), '#');
    std::vector<char> type(kTypeSize + kGuard, '#');
    Reply reply;
    // Stays -1 if the call writes no status.
    reply.status = -1;
    reply.rc = ProcessDeploymentClientCommand(command, json.c_str(), const_cast<char*>(data), length, body.data(),
                                              bodySize, type.data(), kTypeSize, &reply.status, nullptr, 0);
    for (int i = 0; i < kGuard; ++i) {
      EXPECT_EQ(body[static_cast<size_t>(bodySize + i)], '#');
      EXPECT_EQ(type[static_cast<size_t>(kTypeSize + i)], '#');
    }
    // strnlen stops at the buffer's size if no terminator was written; an untouched body then
    // reads as '#' characters, not as empty.
    reply.body.assign(body.data(), strnlen(body.data(), static_cast<size_t>(bodySize)));
    reply.contentType.assign(type.data(), strnlen(type.data(), kTypeSize));
    return reply;
  }

  // An "UpgradeStart" of a 30-byte file in chunks of 10 to the Acme camera at `ip`.
  static std::string startJson(const std::string& ip = "10.0.0.7", const std::string& extra = "") {
    // `extra` lands before the closing brace, so it must start with a comma. The start command
    // carries chunk 1 of the three; chunkJson sends 2 and 3.
    return "{\"brand\":\"Acme\",\"model\":\"Model-A\",\"username\":\"admin\",\"password\":\"s3cret\",\"IP\":\"" + ip +
           "\",\"port\":\"8080\",\"filesize\":\"30\",\"chunkSize\":\"10\"" + extra + "}";
  }
  static std::string chunkJson(int id, int number, const std::string& final = "false") {
    return "{\"upgradeGuid\":\"" + std::to_string(id) + "\",\"chunkNumber\":\"" + std::to_string(number) +
           "\",\"finalChunk\":\"" + final + "\",\"chunkSize\":\"10\"}";
  }

  // The calls of one entry point that reached the Acme plugin.
  std::vector<testcam::Call> acmeCalls(const std::string& name) const {
    std::vector<testcam::Call> out;
    for (testcam::Call& call : acme_.calls()) {
      if (call.name == name) out.push_back(std::move(call));
    }
    return out;
  }

  // Applies to later chunks until changed: 0 is success, 201 ends as status 401. Leaving out
  // delayMs also clears an earlier delay.
  void reportWith(int64_t result, int64_t delayMs = 0) const {
    acme_.setResult("FwCallbackResult", result);
    acme_.setResult("FwCallbackDelayMs", delayMs);
  }

  testcam::Library acme_{"upgrade_acme"};
  testcam::Library grandeye_{"upgrade_grandeye"};
  testcam::Library quorra_{"upgrade_quorra"};
};

// status and rc are checked apart because they vary separately: a busy upgrade answers 500 with rc
// 0, a timed-out one 500 with rc 7.
inline void expectJson(const Reply& reply, int status, const char* body, int rc) {
  EXPECT_EQ(reply.status, status);
  EXPECT_EQ(reply.body, body);
  EXPECT_EQ(reply.contentType, "application/json");
  EXPECT_EQ(reply.rc, rc);
}

inline void expectOkWithoutBody(const Reply& reply) {
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.rc, 0);
}

}  // namespace upgrade_test
