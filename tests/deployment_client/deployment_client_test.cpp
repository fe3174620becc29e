// The flat deployment-client exports and the commands "GetVersion", "Blink" and "SetAddress".
#include <gtest/gtest.h>

#include <string>

#include "devhost/plugin_man.h"
#include "tests/deployment_client/depl_fixture.h"

namespace depl_test {
namespace {

TEST_F(DeplTest, GetVersionAndUnknownCommands) {
  const Reply version = run("GetVersion", "not json");
  EXPECT_EQ(version.rc, 0);
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, "{\"version\":\"1.0.0.0\"}");
  EXPECT_EQ(version.contentType, "application/json");
  for (const char* command : {"getversion", "", "GetVersion "}) {
    SCOPED_TRACE(command);
    const Reply other = run(command, "{}");
    EXPECT_EQ(other.rc, 0);
    EXPECT_EQ(other.status, 500);
    EXPECT_EQ(other.body, "");
    EXPECT_EQ(other.contentType, "");
  }
}

TEST_F(DeplTest, ShortOrMissingBuffersAreNeverOverrun) {
  // {"version":"1.0.0.0"} needs 22 bytes, the content type 17.
  const Reply exact = run("GetVersion", "", 22, 17);
  EXPECT_EQ(exact.body, "{\"version\":\"1.0.0.0\"}");
  EXPECT_EQ(exact.contentType, "application/json");
  // A body or a content type that does not fit: the reply goes without a body.
  for (const auto& [bodySize, typeSize] : {std::pair{21, 17}, std::pair{22, 16}, std::pair{21, 16}}) {
    SCOPED_TRACE(std::to_string(bodySize) + "/" + std::to_string(typeSize));
    const Reply shortReply = run("GetVersion", "", bodySize, typeSize);
    EXPECT_EQ(shortReply.rc, 0);
    EXPECT_EQ(shortReply.status, 200);
    EXPECT_EQ(shortReply.body, "");
    EXPECT_EQ(shortReply.contentType, "");
  }
  const Reply none = run("Blink", "", 0, 0);  // guards checked: nothing at all written
  EXPECT_EQ(none.rc, 1);
  EXPECT_EQ(none.status, 400);

  int status = 0;
  char type[32];
  EXPECT_EQ(ProcessDeploymentClientCommand("GetVersion", "", nullptr, 0, nullptr, 64, type, 32, &status, nullptr, 0),
            1);
  EXPECT_EQ(status, 500);
  char body[64];
  EXPECT_EQ(ProcessDeploymentClientCommand("GetVersion", "", nullptr, 0, body, 64, nullptr, 32, &status, nullptr, 0),
            1);
  char extra[4] = {'x', 'x', 'x', 'x'};
  ProcessDeploymentClientCommand("GetVersion", "", nullptr, 0, body, 64, type, 32, &status, extra, 4);
  EXPECT_EQ(extra[0], '\0');
  EXPECT_EQ(extra[1], 'x');
}

TEST_F(DeplTest, NotInitializedAfterFreeAndWorksAgainAfterInit) {
  FreeDeploymentClientWrapper();
  manager_ = nullptr;
  const Reply refused = run("GetVersion", "");
  EXPECT_EQ(refused.rc, -1);
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "Not initialized");
  EXPECT_EQ(refused.contentType, std::string(64, kGuard));  // untouched
  EXPECT_EQ(run("GetVersion", "", 15).body, std::string(15, kGuard));  // 16 bytes needed

  EXPECT_EQ(InitDeploymentClientWrapper((scratch_ + "/none").c_str()), 0);
  manager_ = DevHost::PluginMan::get_instance();
  EXPECT_EQ(run("GetVersion", "").status, 200);
  // free_instance forgets the deployment client's manager as well.
  DevHost::PluginMan::free_instance();
  manager_ = nullptr;
  EXPECT_EQ(run("GetVersion", "").rc, -1);
}

TEST_F(DeplTest, BlinkGoesToTheNamedPluginThroughTheCutInterfaceAddress) {
  load("TQLX");
  load("Other");
  const Reply reply =
      run("Blink", R"({"DiscoveryProtocol":"TQLX","MAC":"00:11","DVR_IP":"192.168.1.20:8080/cfg","MAC":"aa:bb"})");
  EXPECT_EQ(reply.rc, 0);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  EXPECT_EQ(reply.contentType, "");
  const auto blinks = recorder_.calls("DSendBlink");
  ASSERT_EQ(blinks.size(), 1u);
  EXPECT_STREQ(blinks[0].plugin, "TQLX");
  EXPECT_STREQ(blinks[0].text1, "aa:bb");  // the last MAC wins
  EXPECT_EQ(blinks[0].count, 1u);
  EXPECT_EQ(blinks[0].addressValues[0], addr("192.168.1.20"));

  const Reply unknown = run("Blink", R"({"DiscoveryProtocol":"Nope","MAC":"aa","DVR_IP":"10.0.0.1"})");
  EXPECT_EQ(unknown.rc, 7);
  EXPECT_EQ(unknown.status, 500);
  EXPECT_EQ(unknown.body, "{\"error\":\"communication_error\"}");
  EXPECT_EQ(unknown.contentType, "application/json");
}

TEST_F(DeplTest, BlinkRefusalsSendNothing) {
  load("TQLX");
  const char* bodies[] = {
      "",
      "[1]",
      R"({"MAC":"aa","DVR_IP":"10.0.0.1"})",
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":"","DVR_IP":"10.0.0.1"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":"aa"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":"aa","DVR_IP":"192.168.1"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":"aa","DVR_IP":"0.0.0.0"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":"aa","DVR_IP":"10.0.0.1","DVR_IP":"10.0.0.300"})",
      R"({"DiscoveryProtocol":"TQLX","MAC":{"x":"aa"},"DVR_IP":"10.0.0.1"})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    expectInvalidData(run("Blink", body));
  }
  EXPECT_TRUE(recorder_.calls("DSendBlink").empty());
  // An empty DVR_IP after a good one is ignored.
  EXPECT_EQ(run("Blink", R"({"DiscoveryProtocol":"TQLX","MAC":"aa","DVR_IP":"10.0.0.1","DVR_IP":""})").status, 200);
}

const char kSetAddress[] =
    R"({"DiscoveryProtocol":"TQLX","DVR_IP":"192.168.1.20:80/x","old_IP":"192.168.1.50","IP":"192.168.1.60",)"
    R"("SubnetMask":"255.255.255.0","Gateway":"192.168.1.1","DNS1":"8.8.8.8","DNS2":"8.8.4.4","MAC":"aa:bb",)"
    R"("NEWMAC":"aa:cc","Name":"cam","ModelName":"M1","username":"admin","password":"","port":"81",)"
    R"("NameChanged":"True","DNS1Changed":"True","DNS2Changed":"true")";

TEST_F(DeplTest, SetAddressFillsTheRecord) {
  load("TQLX");
  const Reply reply = run("SetAddress", std::string(kSetAddress) + "}");
  EXPECT_EQ(reply.rc, 0);
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "");
  const auto calls = recorder_.calls("DUpdateNetCfg");
  ASSERT_EQ(calls.size(), 1u);
  const TestDiscCall& call = calls[0];
  EXPECT_STREQ(call.userName, "admin");
  EXPECT_STREQ(call.password, "");
  EXPECT_EQ(call.oldAddress, addr("192.168.1.50"));
  EXPECT_STREQ(call.text1, "aa:bb");
  EXPECT_STREQ(call.text2, "aa:cc");
  EXPECT_EQ(call.count, 1u);
  EXPECT_EQ(call.addressValues[0], addr("192.168.1.20"));
  const NetCfgDesc& cfg = call.settings;
  EXPECT_EQ(cfg.useDhcp, 0);
  EXPECT_EQ(uint32_t{cfg.ipAddress}, addr("192.168.1.60"));
  EXPECT_EQ(uint32_t{cfg.netmask}, addr("255.255.255.0"));
  EXPECT_EQ(uint32_t{cfg.gateway}, addr("192.168.1.1"));
  EXPECT_EQ(uint32_t{cfg.dns1}, addr("8.8.8.8"));
  EXPECT_EQ(uint32_t{cfg.dns2}, addr("8.8.4.4"));
  EXPECT_STREQ(cfg.name, "cam");
  EXPECT_STREQ(cfg.modelName, "M1");
  EXPECT_EQ(cfg.addressChanged, 1);
  EXPECT_EQ(cfg.nameChanged, 1);
  EXPECT_EQ(cfg.dns1Changed, 1);
  EXPECT_EQ(cfg.dns2Changed, 0);  // "true" is not "True"
  const uint8_t zeros[4] = {};
  EXPECT_EQ(std::memcmp(cfg.reserved, zeros, 4), 0);

  EXPECT_EQ(run("SetAddress", R"({"DiscoveryProtocol":"Nope","DVR_IP":"1.1.1.1","old_IP":"1.1.1.2","MAC":"a",)"
                              R"("username":"u","DHCP":"True"})")
                .rc,
            7);
}

TEST_F(DeplTest, SetAddressChangeFlagsAndSharedAddressError) {
  load("TQLX");
  const std::string base =
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","MAC":"aa","username":"u",)";
  struct Case {
    const char* label;
    std::string tail;
    bool sent;
    uint8_t useDhcp;
    const char* ip;
    uint8_t addressChanged;
    const char* newMac;
  };
  const Case cases[] = {
      {"same IP, no flag", R"("IP":"10.0.0.5","SubnetMask":"255.0.0.0","NameChanged":"x"})", true, 0, "10.0.0.5", 0,
       "aa"},
      {"new IP", R"("IP":"10.0.0.6","SubnetMask":"255.0.0.0"})", true, 0, "10.0.0.6", 1, "aa"},
      {"gateway flag", R"("IP":"10.0.0.5","SubnetMask":"255.0.0.0","GatewayChanged":"True"})", true, 0, "10.0.0.5", 1,
       "aa"},
      {"new gateway without its flag", R"("IP":"10.0.0.5","SubnetMask":"255.0.0.0","Gateway":"10.0.0.254"})", true, 0,
       "10.0.0.5", 0, "aa"},
      {"new MAC", R"("IP":"10.0.0.5","SubnetMask":"255.0.0.0","NEWMAC":"bb"})", true, 0, "10.0.0.5", 1, "bb"},
      {"empty NEWMAC", R"("IP":"10.0.0.5","SubnetMask":"255.0.0.0","NEWMAC":""})", true, 0, "10.0.0.5", 0, "aa"},
      {"bad IP then good DNS2 with DHCP", R"("DHCP":"True","IP":"10.0.0.300","DNS2":"1.1.1.1"})", true, 1, "0.0.0.0",
       1, "aa"},
      {"bad IP then good DNS2 without DHCP", R"("IP":"10.0.0.300","DNS2":"1.1.1.1","SubnetMask":"255.0.0.0"})", false,
       0, nullptr, 0, nullptr},
      {"lower-case DHCP true", R"("DHCP":"true"})", false, 0, nullptr, 0, nullptr},
      {"bad address last", R"("DHCP":"True","DNS1":"1.2.3"})", false, 0, nullptr, 0, nullptr},
      {"no mask", R"("IP":"10.0.0.6"})", false, 0, nullptr, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const size_t before = recorder_.calls("DUpdateNetCfg").size();
    const Reply reply = run("SetAddress", base + c.tail);
    const auto calls = recorder_.calls("DUpdateNetCfg");
    if (!c.sent) {
      expectInvalidData(reply);
      EXPECT_EQ(calls.size(), before);
      continue;
    }
    EXPECT_EQ(reply.status, 200);
    ASSERT_EQ(calls.size(), before + 1);
    const NetCfgDesc& cfg = calls.back().settings;
    EXPECT_EQ(cfg.useDhcp, c.useDhcp);
    EXPECT_EQ(uint32_t{cfg.ipAddress}, addr(c.ip));
    EXPECT_EQ(cfg.addressChanged, c.addressChanged);
    EXPECT_EQ(cfg.nameChanged, 0);
    EXPECT_STREQ(calls.back().text2, c.newMac);
  }
}

TEST_F(DeplTest, SetAddressRefusalsAndLongNames) {
  load("TQLX");
  const std::string good = R"("DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","MAC":"aa",)"
                           R"("username":"u","DHCP":"True")";
  const std::string missing[] = {
      R"({"DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","MAC":"aa","username":"u","DHCP":"True"})",
      R"({"DiscoveryProtocol":"TQLX","old_IP":"10.0.0.5","MAC":"aa","username":"u","DHCP":"True"})",
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","MAC":"aa","username":"u","DHCP":"True"})",
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","username":"u","DHCP":"True"})",
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0.0.1","old_IP":"10.0.0.5","MAC":"aa","DHCP":"True"})",
      R"({"DiscoveryProtocol":"TQLX","DVR_IP":"10.0","old_IP":"10.0.0.5","MAC":"aa","username":"u","DHCP":"True"})",
      "garbage",
  };
  for (const std::string& body : missing) {
    SCOPED_TRACE(body);
    expectInvalidData(run("SetAddress", body));
  }
  EXPECT_TRUE(recorder_.calls("DUpdateNetCfg").empty());

  // A later "Name" replaces an earlier, longer one whole.
  ASSERT_EQ(run("SetAddress", "{" + good + R"(,"Name":"longer name","Name":"cam"})").status, 200);
  const NetCfgDesc renamed = recorder_.calls("DUpdateNetCfg").back().settings;
  EXPECT_EQ(std::string(renamed.name, sizeof renamed.name), std::string("cam") + std::string(97, '\0'));

  const std::string longName(300, 'n');
  ASSERT_EQ(run("SetAddress", "{" + good + R"(,"Name":")" + longName + R"(","ModelName":")" + longName + "\"}").status,
            200);
  const NetCfgDesc cfg = recorder_.calls("DUpdateNetCfg").back().settings;
  EXPECT_EQ(std::string(cfg.name, strnlen(cfg.name, 100)), longName.substr(0, 99));
  EXPECT_EQ(std::string(cfg.modelName, strnlen(cfg.modelName, 100)), longName.substr(0, 99));
  EXPECT_EQ(uint32_t{cfg.dns1}, 0u);  // the byte after the name field is untouched
}

}  // namespace
}  // namespace depl_test
