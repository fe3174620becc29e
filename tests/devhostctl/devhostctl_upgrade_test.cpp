// devhostctl upgrade as an installer runs it: a firmware file through the build's plugin folder to
// an Evolution camera simulated on loopback, with its progress, the camera's answer in words, and
// the login's password neither printed nor left in the process listing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "camsim/simulator.h"
#include "tests/support/evolution_upload.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using devhostctl_test::count;
using devhostctl_test::run;
using devhostctl_test::Tool;
using devhostctl_test::words;

constexpr char kUser[] = "installer";
constexpr char kPassword[] = "Upl0ad-unshown";

class DevhostctlUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = test_support::startEvolutionCamera(kUser, kPassword);
    char pattern[] = "/tmp/devhostctl-upgrade-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // A firmware file of two parts, each behind its name and size lines, and the reboot mark.
  std::string writeFirmware(const std::string& name) {
    const std::string path = folder_ + "/" + name;
    std::ofstream(path, std::ios::binary) << "fw.bin\n3000\n" << test_support::firmwareBytes(3000, 1) << "app.img\n1500\n" << test_support::firmwareBytes(1500, 2)
                                          << "rebootnow";
    return path;
  }

  std::string upgrade(const std::string& vendor, const std::string& model) const {
    return "upgrade --vendor " + vendor + " --model " + model + " --address " + sim_->hostPort() + " --user " + kUser;
  }
  std::string param(const std::string& name) const { return sim_->camera().param(name).value_or(""); }

  std::unique_ptr<camsim::Simulator> sim_;
  std::string folder_;
};

TEST_F(DevhostctlUpgrade, UploadsTheFileInChunksWithProgressAndTheCameraReboots) {
  const std::string file = writeFirmware("fw.pkg");
  const size_t size = fs::file_size(file);
  const auto result = run(words(upgrade("Grandeye", "Evolution") + " --chunk-size 700 " + file),
                          {std::string("DEVHOSTCTL_PASSWORD=") + kPassword});
  ASSERT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find(kPassword), std::string::npos) << result.output;
  const size_t chunks = (size + 699) / 700;
  // Each chunk was the camera's success, and the bar ended full.
  EXPECT_EQ(count(result.output, "Firmware Upload of 127.0.0.1: Error = 0\n"), chunks) << result.output;
  EXPECT_NE(result.output.find("100%  " + std::to_string(size) + "/" + std::to_string(size) + " bytes"),
            std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("upgrade: the camera accepted all " + std::to_string(size) + " bytes of " + file +
                               " in " + std::to_string(chunks) + " chunks"),
            std::string::npos)
      << result.output;

  ASSERT_EQ(param("update.count"), "2");
  EXPECT_EQ(param("update.0.file"), "/tmp/fw.bin");
  EXPECT_TRUE(param("update.0.data") == test_support::firmwareBytes(3000, 1));
  EXPECT_EQ(param("update.1.file"), "/tmp/app.img");
  EXPECT_TRUE(param("update.1.data") == test_support::firmwareBytes(1500, 2));
  EXPECT_TRUE(sim_->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/admin/reboot.cgi"; }, 5s));
}

TEST_F(DevhostctlUpgrade, EveryRefusalShowsTheReplyAndWhatItMeans) {
  const std::string file = writeFirmware("fw.pkg");
  const std::string empty = folder_ + "/empty.pkg";
  std::ofstream(empty).close();
  struct Case {
    std::string arguments;
    const char* cameraReply;  // how the camera answers the upload form
    std::string password;
    std::string message;
  };
  const std::string evolution = upgrade("Grandeye", "Evolution");
  const std::string of = " after 0 of " + std::to_string(fs::file_size(file)) + " bytes: ";
  const Case cases[] = {
      {evolution + " " + file, "200", "wrong",
       "devhostctl: upgrade: UpgradeStart: status 401, error camera-not-authorized (result 7)" + of +
           "the camera refused the login or the upload request\n"},
      {evolution + " --chunk-size 700 " + file, "202", kPassword,
       "UpgradeChunk: status 500, error invalid_file (result 7) after 2800 of "},
      {evolution + " --chunk-size 100000 " + file, "202", kPassword,
       "devhostctl: upgrade: UpgradeStart: status 500, error invalid_file (result 7)" + of + "the camera refused the file\n"},
      {upgrade("Acme", "Nothing") + " " + file, "200", kPassword,
       "UpgradeStart: status 501, error unsupported_device (result 1)" + of + "no camera plugin serves this vendor and model\n"},
      {evolution + " " + folder_ + "/missing.pkg", "200", kPassword, "devhostctl: upgrade: cannot read '"},
      {evolution + " " + empty, "200", kPassword, "' is empty or no regular file"},
      {evolution, "200", kPassword, "devhostctl: upgrade: a firmware FILE is required"},
      {evolution + " --chunk-size 0 " + file, "200", kPassword, "--chunk-size wants a whole number of bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    sim_->camera().setParam("update.reply", c.cameraReply);
    const auto result = run(words(c.arguments), {"DEVHOSTCTL_PASSWORD=" + c.password});
    EXPECT_EQ(result.status, 1) << result.output;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(c.password), std::string::npos) << result.output;
  }
}

TEST_F(DevhostctlUpgrade, APasswordOnTheCommandLineLeavesNoTraceInTheProcessListing) {
  const std::string file = writeFirmware("fw.pkg");
  // The camera holds its answer to the whole file a while: long enough to look at the process.
  sim_->camera().setParam("update.reply", "stall");
  sim_->camera().setParam("update.stallms", "2000");
  Tool tool(words(upgrade("Grandeye", "Evolution") + " --password " + kPassword + " " + file));
  ASSERT_TRUE(sim_->log().waitFor([](const camsim::LoggedRequest& r) { return r.path == "/alta/update.cgi"; }, 10s));
  const std::string listing = tool.commandLine();
  EXPECT_NE(listing.find("--password"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(kPassword), std::string::npos) << listing;
  const auto result = tool.finish();
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(result.output.find(kPassword), std::string::npos) << result.output;
}

}  // namespace
