// A firmware upgrade as the deployment client drives it, through the build's plugin folder (the
// shipped camera plugin and settings) to an Evolution camera simulated on loopback: the bytes the
// camera receives are the file given, a success reboots the camera, and a refusing or stalling
// camera ends the upgrade with its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camsim/simulator.h"
#include "devhost/deployment_client.h"
#include "devhost/upgrade_session.h"
#include "tests/support/evolution_upload.h"

namespace {

using namespace std::chrono_literals;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cret";
constexpr char kDoneLine[] = "Firmware Upload of 127.0.0.1: Error = 0\n";

struct Reply {
  int rc = 0;
  int status = 0;
  std::string body;
};

using Part = std::pair<std::string, std::string>;  // file name, data

// A firmware file: every part behind its name and size lines, then the reboot mark.
std::string firmwareFile(const std::vector<Part>& parts) {
  std::string file;
  for (const Part& part : parts) file += part.first + "\n" + std::to_string(part.second.size()) + "\n" + part.second;
  return file + "rebootnow";
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

class UpgradeEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    DevHost::setUpgradeResultWaitForTests(10s);
    sim_ = test_support::startEvolutionCamera(kUser, kPassword);
    ASSERT_GT(InitDeploymentClientWrapper(DEVHOST_PLUGIN_DIR), 0);  // the plugins loaded
  }
  void TearDown() override {
    FreeDeploymentClientWrapper();
    DevHost::setUpgradeResultWaitForTests(60000ms);
  }

  // A fresh client and camera record: an upgrade of one chunk keeps its camera marked busy.
  void restart() {
    FreeDeploymentClientWrapper();
    ASSERT_GT(InitDeploymentClientWrapper(DEVHOST_PLUGIN_DIR), 0);  // the plugins loaded
    sim_->log().clear();
    sim_->camera().setParam("update.count", "0");
    sim_->camera().setParam("update.reply", "200");
  }

  static Reply run(const char* command, const std::string& json, const std::string& data) {
    char body[256] = {};
    char type[64] = {};
    Reply reply;
    reply.status = -1;
    reply.rc = ProcessDeploymentClientCommand(command, json.c_str(), const_cast<char*>(data.data()),
                                              static_cast<int>(data.size()), body, sizeof body, type, sizeof type,
                                              &reply.status, nullptr, 0);
    reply.body = body;
    return reply;
  }

  // Sends `file` in chunks of `chunkSize` as the deployment client does, up to the first failure.
  // "Oncam" with an EVO model is the Grandeye Evolution or Evo-Mini of the camera plugin.
  std::vector<Reply> upload(const std::string& file, size_t chunkSize, const std::string& model = "EVO-12") {
    const std::string size = std::to_string(chunkSize);
    std::vector<Reply> replies;
    replies.push_back(run("UpgradeStart",
                          R"({"brand":"Oncam","model":")" + model + R"(","username":")" + kUser +
                              R"(","password":")" + kPassword + R"(","IP":"127.0.0.1","port":")" +
                              std::to_string(sim_->port()) + R"(","filesize":")" + std::to_string(file.size()) +
                              R"(","chunkSize":")" + size + R"("})",
                          file.substr(0, chunkSize)));
    int id = 0;
    if (replies.back().rc != 0 || std::sscanf(replies.back().body.c_str(), "{\"upgradeGuid\":\"%d\"}", &id) != 1) {
      return replies;
    }
    int number = 2;
    for (size_t at = chunkSize; at < file.size(); at += chunkSize, ++number) {
      const bool last = at + chunkSize >= file.size();
      replies.push_back(run("UpgradeChunk",
                            R"({"upgradeGuid":")" + std::to_string(id) + R"(","chunkNumber":")" +
                                std::to_string(number) + R"(","finalChunk":")" + (last ? "true" : "false") +
                                R"(","chunkSize":")" + size + R"("})",
                            file.substr(at, chunkSize)));
      if (replies.back().rc != 0) break;
    }
    lastId_ = id;
    return replies;
  }

  std::string param(const std::string& name) { return sim_->camera().param(name).value_or(""); }
  size_t reboots() { return sim_->log().withPath("/admin/reboot.cgi").size(); }
  bool rebooted() {
    return sim_->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/admin/reboot.cgi"; }, 5s);
  }

  std::unique_ptr<camsim::Simulator> sim_;
  int lastId_ = 0;
};

TEST_F(UpgradeEndToEnd, CameraReceivesTheFileInEveryChunking) {
  const std::vector<Part> one = {{"fw.bin", test_support::firmwareBytes(5000, 1)}};
  const std::vector<Part> two = {{"fw.bin", test_support::firmwareBytes(3000, 2)}, {"app.img", test_support::firmwareBytes(1500, 3)}};
  const size_t oneSize = firmwareFile(one).size();
  struct Case {
    const char* what;
    std::vector<Part> parts;
    size_t chunkSize;
    const char* model;
  };
  const Case cases[] = {
      {"one chunk", one, oneSize, "EVO-12"},
      {"one chunk, Evo-Mini", one, oneSize, "EVO-05LXD"},
      {"chunks of 1000", one, 1000, "EVO-12"},
      {"chunks of 64", one, 64, "EVO-05LXD"},
      {"last chunk holds part of the reboot mark", one, oneSize - 4, "EVO-12"},
      {"two parts in chunks of 700", two, 700, "EVO-12"},
      {"two parts, second header split", two, 3000 + 13, "EVO-05LXD"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    restart();
    const std::string file = firmwareFile(t.parts);
    testing::internal::CaptureStdout();
    const std::vector<Reply> replies = upload(file, t.chunkSize, t.model);
    const std::string console = testing::internal::GetCapturedStdout();
    ASSERT_EQ(replies.size(), (file.size() + t.chunkSize - 1) / t.chunkSize);
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].rc, 0);
    EXPECT_EQ(replies[0].body, "{\"upgradeGuid\":\"1\"}");
    for (size_t i = 1; i < replies.size(); ++i) {
      EXPECT_EQ(replies[i].status, 200) << "chunk " << i;
      EXPECT_EQ(replies[i].rc, 0) << replies[i].body;
      EXPECT_EQ(replies[i].body, "");
    }
    // One report per chunk reaches the console, each the camera's success.
    EXPECT_EQ(count(console, kDoneLine), replies.size()) << console;
    EXPECT_EQ(count(console, "Firmware Upload of"), replies.size()) << console;
    EXPECT_EQ(count(console, "user_data Test failed"), 0u) << console;

    ASSERT_EQ(param("update.count"), std::to_string(t.parts.size()));
    for (size_t i = 0; i < t.parts.size(); ++i) {
      EXPECT_EQ(param("update." + std::to_string(i) + ".file"), "/tmp/" + t.parts[i].first);
      EXPECT_TRUE(param("update." + std::to_string(i) + ".data") == t.parts[i].second) << "part " << i;
    }
    // The final chunk's request ends the upgrade and its camera at once: the reboot still goes out.
    EXPECT_TRUE(rebooted());
    if (replies.size() > 1) {
      const Reply again = run("UpgradeChunk", R"({"upgradeGuid":"1","chunkNumber":")" +
                                                  std::to_string(replies.size() + 1) + R"(","chunkSize":"9"})",
                              "rebootnow");
      EXPECT_EQ(again.status, 400);
      EXPECT_EQ(again.body, "{\"error\":\"wrong_upgradeGuid\"}");
    }
  }
}

TEST_F(UpgradeEndToEnd, CameraRefusalEndsTheUpgrade) {
  const std::string file = firmwareFile({{"fw.bin", test_support::firmwareBytes(2000, 4)}});
  struct Case {
    const char* reply;  // the camera's answer to the upload form
    size_t chunkSize;
    int status;
    const char* body;
    const char* line;
  };
  const Case cases[] = {
      {"401", file.size(), 401, "{\"error\":\"camera-not-authorized\"}", "Error = 11\n"},
      {"401", 800, 401, "{\"error\":\"camera-not-authorized\"}", "Error = 11\n"},
      {"202", file.size(), 500, "{\"error\":\"invalid_file\"}", "Error = 202\n"},
      {"202", 800, 500, "{\"error\":\"invalid_file\"}", "Error = 202\n"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(std::string(t.reply) + " in chunks of " + std::to_string(t.chunkSize));
    restart();
    sim_->camera().setParam("update.reply", t.reply);
    testing::internal::CaptureStdout();
    const std::vector<Reply> replies = upload(file, t.chunkSize);
    const std::string console = testing::internal::GetCapturedStdout();
    // The camera answers once it has the whole part: the request of the last chunk fails.
    ASSERT_EQ(replies.size(), (file.size() + t.chunkSize - 1) / t.chunkSize);
    EXPECT_EQ(replies.back().status, t.status);
    EXPECT_EQ(replies.back().body, t.body);
    EXPECT_EQ(replies.back().rc, 7);
    EXPECT_EQ(count(console, std::string("Firmware Upload of 127.0.0.1: ") + t.line), 1u) << console;
    EXPECT_EQ(param("update.count"), "1");
    // The upgrade is over: the camera is free for a new one, and was not rebooted.
    sim_->camera().setParam("update.reply", "200");
    EXPECT_EQ(upload(file, file.size()).front().rc, 0);
    EXPECT_TRUE(rebooted());
    EXPECT_EQ(reboots(), 1u);
  }
}

TEST_F(UpgradeEndToEnd, StalledCameraEndsTheRequestWithinTheWait) {
  DevHost::setUpgradeResultWaitForTests(1500ms);
  const std::string file = firmwareFile({{"fw.bin", test_support::firmwareBytes(2000, 5)}});
  for (const size_t chunkSize : {file.size(), size_t{800}}) {
    SCOPED_TRACE(chunkSize);
    restart();
    // The camera takes the whole body and does not answer for far longer than the request waits.
    sim_->camera().setParam("update.reply", "stall");
    sim_->camera().setParam("update.stallms", "60000");
    const auto before = std::chrono::steady_clock::now();
    const std::vector<Reply> replies = upload(file, chunkSize);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s);
    ASSERT_EQ(replies.size(), (file.size() + chunkSize - 1) / chunkSize);
    EXPECT_EQ(replies.back().status, 500);
    EXPECT_EQ(replies.back().body, "{\"error\":\"SendTimeout_expired\"}");
    EXPECT_EQ(replies.back().rc, 7);
    EXPECT_EQ(param("update.count"), "1");
    // The upgrade and its transfer are gone: the camera is free for a new upgrade at once.
    sim_->camera().setParam("update.reply", "200");
    EXPECT_EQ(upload(file, file.size()).front().rc, 0);
    EXPECT_TRUE(rebooted());
    EXPECT_EQ(reboots(), 1u);
  }
  const auto before = std::chrono::steady_clock::now();
  FreeDeploymentClientWrapper();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

}  // namespace
