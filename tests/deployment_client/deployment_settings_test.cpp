// The deployment settings file: the default logins that "Scan" reports come from it, and a
// missing or broken file leaves every device with the fallback login.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "devhost/deployment_settings.h"
#include "devhost/scan_results.h"
#include "tests/deployment_client/depl_fixture.h"

namespace depl_test {
namespace {

DeviceDesc answer(const char* vendor, const char* model) {
  DeviceDesc d;
  initDeviceDesc(d);
  std::snprintf(d.VendorName, sizeof d.VendorName, "%s", vendor);
  std::snprintf(d.ModelName, sizeof d.ModelName, "%s", model);
  std::snprintf(d.SerialNumber, sizeof d.SerialNumber, "%s-%s", vendor, model);
  std::snprintf(d.ifaces[0].addrs[0].IP, sizeof d.ifaces[0].addrs[0].IP, "10.0.0.5");
  return d;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class DeplSettingsTest : public DeplTest {
 protected:
  void TearDown() override {
    ::unsetenv("DEVHOST_DEPLOYMENT_SETTINGS");
    DeplTest::TearDown();
  }

  // Initialises the client with a folder and answers what it printed to stderr.
  std::string init(const std::string& folder) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(InitDeploymentClientWrapper(folder.c_str()), 0);
    return testing::internal::GetCapturedStderr();
  }

  // The logins "Scan" reports for answers of these vendors and models, by serial number.
  std::map<std::string, std::pair<std::string, std::string>> scannedLogins() {
    run("Scan", R"({"interface":"10.0.0.1"})");
    std::vector<DeviceDesc> answers = {answer("Axis", "M1"), answer("Brisvale", "BVC-2100"),
                                       answer("Brisvale", "X-1"), answer("Oncam", "Evo"), answer("Other", "Y")};
    DevHost::ScanResultStore::onDevices(answers.data(), static_cast<unsigned>(answers.size()),
                                        &manager_->scanResults(), addr("10.0.0.1"));
    const Reply reply = run("Scan", R"({"interface":"10.0.0.1"})");
    rapidjson::Document doc;
    EXPECT_FALSE(doc.Parse(reply.body.c_str()).HasParseError()) << reply.body;
    std::map<std::string, std::pair<std::string, std::string>> logins;
    if (!doc.IsObject() || !doc.HasMember("devices")) return logins;
    for (const auto& d : doc["devices"].GetArray()) {
      logins[d["SerialNumber"].GetString()] = {d["DefaultUsername"].GetString(), d["DefaultPassword"].GetString()};
    }
    return logins;
  }

  using Logins = std::map<std::string, std::pair<std::string, std::string>>;
  const Logins shippedLogins_ = {{"Axis-M1", {"root", "vugk"}},
                                 {"Brisvale-BVC-2100", {"admin", ""}},
                                 {"Brisvale-X-1", {"Admin", "8053"}},
                                 {"Oncam-Evo", {"admin", "pelto"}},
                                 {"Other-Y", {"admin", ""}}};
  const Logins fallbackLogins_ = {{"Axis-M1", {"admin", ""}},
                                  {"Brisvale-BVC-2100", {"admin", ""}},
                                  {"Brisvale-X-1", {"admin", ""}},
                                  {"Oncam-Evo", {"admin", ""}},
                                  {"Other-Y", {"admin", ""}}};
};

TEST_F(DeplSettingsTest, ShippedFileGivesTheShippedLoginsAndCodes) {
  EXPECT_EQ(init(scratch_ + "/none"), "");
  EXPECT_EQ(scannedLogins(), shippedLogins_);
  EXPECT_EQ(manager_->deploymentSettings()->makerModelCodes, (std::vector<std::string>{"BVC", "BVN"}));
}

TEST_F(DeplSettingsTest, MissingFileGivesTheFallbackLoginAndNamesTheFile) {
  const std::string folder = scratch_ + "/empty";
  const std::string said = init(folder);
  EXPECT_NE(said.find(folder + "/deployment.json"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(scannedLogins(), fallbackLogins_);
  EXPECT_TRUE(manager_->deploymentSettings()->makerModelCodes.empty());
  EXPECT_TRUE(manager_->deploymentSettings()->makerModelNames.empty());
}

TEST_F(DeplSettingsTest, BrokenFilesGiveTheFallbackLoginAndNeverShowAPassword) {
  const std::string shipped = readWholeFile(shippedSettingsPath());
  const std::string broken[] = {
      "",
      "{",
      "[]",
      std::string(100000, '['),
      shipped.substr(0, shipped.size() / 2),
      // One bad row spoils the whole file, so no device gets a login from half of it.
      replaced(shipped, R"("user": "root", )", ""),
      replaced(shipped, R"("user": "root")", R"("user": 7)"),
      replaced(shipped, R"("modelCondition": "makerModelCode")", R"("modelCondition": "maker")"),
      replaced(shipped, R"("vendor": "Axis")", R"("vendor": "Ax\u0000is")"),
      replaced(shipped, R"(["BVC", "BVN"])", R"(["BVC"])"),
      replaced(shipped, R"(["BVC", "BVN"])", R"(["BVC", "BVNX"])"),
      replaced(shipped, R"("BVN-4100")", "15"),
      replaced(shipped, R"("fallbackLogin": {"user": "admin", "password": ""},)", ""),
      std::string(2 << 20, ' ') + shipped,
  };
  int i = 0;
  for (const std::string& text : broken) {
    SCOPED_TRACE(i);
    const std::string folder = scratch_ + "/broken" + std::to_string(i++);
    writeSettings(folder, text);
    const std::string said = init(folder);
    EXPECT_NE(said.find(folder + "/deployment.json"), std::string::npos) << said;
    for (const char* secret : {"vugk", "8053", "pelto"}) EXPECT_EQ(said.find(secret), std::string::npos) << said;
    EXPECT_EQ(scannedLogins(), fallbackLogins_);
    EXPECT_TRUE(manager_->deploymentSettings()->makerModelCodes.empty());
  }
  // A folder where the file should be.
  std::filesystem::create_directories(scratch_ + "/dir/deployment.json");
  EXPECT_NE(init(scratch_ + "/dir").find("deployment.json"), std::string::npos);
  EXPECT_EQ(scannedLogins(), fallbackLogins_);
}

TEST_F(DeplSettingsTest, ChangedLoginsInTheFileAreWhatScanReports) {
  std::string text = readWholeFile(shippedSettingsPath());
  text = replaced(text, R"("password": "vugk")", R"("password": "n3w \"pass\"")");
  text = replaced(text, R"(["BVC", "BVN"])", R"(["QQQ", "BVN"])");
  text = replaced(text, R"("fallbackLogin": {"user": "admin", "password": ""})",
                  R"("fallbackLogin": {"user": "guest", "password": "g"})");
  writeSettings(scratch_ + "/changed", text);
  EXPECT_EQ(init(scratch_ + "/changed"), "");
  const Logins expected = {{"Axis-M1", {"root", "n3w \"pass\""}},
                           {"Brisvale-BVC-2100", {"Admin", "8053"}},
                           {"Brisvale-X-1", {"Admin", "8053"}},
                           {"Oncam-Evo", {"admin", "pelto"}},
                           {"Other-Y", {"guest", "g"}}};
  EXPECT_EQ(scannedLogins(), expected);
}

TEST_F(DeplSettingsTest, EnvironmentNamesAnotherFile) {
  writeSettings(scratch_ + "/elsewhere",
                replaced(readWholeFile(shippedSettingsPath()), R"("password": "pelto")", R"("password": "other")"));
  ::setenv("DEVHOST_DEPLOYMENT_SETTINGS", (scratch_ + "/elsewhere/deployment.json").c_str(), 1);
  EXPECT_EQ(init(scratch_ + "/none"), "");
  EXPECT_EQ(scannedLogins().at("Oncam-Evo"), (std::pair<std::string, std::string>{"admin", "other"}));
}

}  // namespace
}  // namespace depl_test
