// Searches and selections through the manager, with copies of the recording test plugin.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/discovery/discovery_fixture.h"

namespace disc_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const uint32_t kAddresses[] = {0x0100007fu, 0x0200a8c0u};

std::vector<std::string> pluginsOf(const std::vector<TestDiscCall>& calls) {
  std::vector<std::string> names;
  for (const TestDiscCall& call : calls) names.push_back(call.plugin);
  return names;
}

std::vector<uint32_t> indicesOf(const std::vector<TestDiscCall>& calls) {
  std::vector<uint32_t> indices;
  for (const TestDiscCall& call : calls) indices.push_back(call.targetIndex);
  return indices;
}

TEST_F(DiscoveryTest, SearchReachesNewestFirstAndAnswersArriveLaterFromThePlugin) {
  const LoadedPlugin a = load("A");
  const LoadedPlugin b = load("B");
  a.behave(0, 0, 0, 2);
  Answers answers;
  manager_->findAllDev(&Answers::onAnswer, &answers, kAddresses, 2);

  const std::vector<TestDiscCall> finds = recorder_.calls("DFind");
  ASSERT_EQ(pluginsOf(finds), (std::vector<std::string>{"B", "A"}));
  EXPECT_THAT(indicesOf(finds), ElementsAre(0u, 1u));
  for (const TestDiscCall& call : finds) {
    EXPECT_FALSE(call.text1Null);
    EXPECT_FALSE(call.text2Null);
    EXPECT_STREQ(call.text1, "");
    EXPECT_STREQ(call.text2, "");
    EXPECT_EQ(call.callback, &Answers::onAnswer);
    EXPECT_EQ(call.user, &answers);
    EXPECT_EQ(call.addresses, kAddresses);  // handed on, not copied
    EXPECT_EQ(call.count, 2u);
  }

  // The search returned without waiting; the answers come from the plugins' own threads.
  EXPECT_EQ(answers.size(), 0u);
  EXPECT_EQ(a.pending(), 1u);
  EXPECT_EQ(a.flush(), 2u);  // one callback per listed address
  EXPECT_EQ(b.flush(), 2u);
  ASSERT_EQ(answers.size(), 4u);
  const Answer& first = answers.received[0];
  EXPECT_EQ(first.user, &answers);
  EXPECT_EQ(first.localAddress, kAddresses[0]);
  EXPECT_EQ(answers.received[1].localAddress, kAddresses[1]);
  EXPECT_NE(first.thread, std::this_thread::get_id());
  ASSERT_EQ(first.records.size(), 2u);
  EXPECT_STREQ(first.records[0].DiscoveryProtocol, "A");
  EXPECT_STREQ(first.records[1].SerialNumber, "A-1");
  EXPECT_EQ(int32_t{first.records[1].ModelID}, -1);  // a copy: the field is packed
  EXPECT_STREQ(answers.received[2].records[0].DiscoveryProtocol, "B");
}

struct TextCase {
  const char* label;
  std::function<void(DevHost::PluginMan&, Answers&)> search;
  const char* text1;
  const char* text2;
};

TEST_F(DiscoveryTest, SearchTexts) {
  load("A");
  const std::vector<TextCase> cases = {
      {"findAllDev", [](DevHost::PluginMan& m, Answers& a) { m.findAllDev(&Answers::onAnswer, &a, kAddresses, 1); },
       "", ""},
      {"one text", [](DevHost::PluginMan& m, Answers& a) { m.findDevices("x", &Answers::onAnswer, &a, kAddresses, 1); },
       "x", ""},
      {"null one text",
       [](DevHost::PluginMan& m, Answers& a) { m.findDevices(nullptr, &Answers::onAnswer, &a, kAddresses, 1); }, "",
       ""},
      {"null first text",
       [](DevHost::PluginMan& m, Answers& a) { m.findDevices(nullptr, "y", &Answers::onAnswer, &a, kAddresses, 1); },
       "", ""},
      {"null second text",
       [](DevHost::PluginMan& m, Answers& a) { m.findDevices("x", nullptr, &Answers::onAnswer, &a, kAddresses, 1); },
       "x", ""},
      // Both texts given: every plugin gets both.
      {"two texts",
       [](DevHost::PluginMan& m, Answers& a) { m.findDevices("x", "y", &Answers::onAnswer, &a, kAddresses, 1); }, "x",
       "y"},
  };
  Answers answers;
  for (const TextCase& c : cases) {
    const size_t before = recorder_.calls("DFind").size();
    c.search(*manager_, answers);
    const std::vector<TestDiscCall> finds = recorder_.calls("DFind");
    ASSERT_EQ(finds.size(), before + 1) << c.label;
    EXPECT_STREQ(finds.back().text1, c.text1) << c.label;
    EXPECT_STREQ(finds.back().text2, c.text2) << c.label;
    EXPECT_FALSE(finds.back().text1Null || finds.back().text2Null) << c.label;
    EXPECT_EQ(finds.back().targetIndex, 0u) << c.label;
  }
}

TEST_F(DiscoveryTest, SearchReachesTheThirtyRegisteredLast) {
  for (int i = 0; i <= 30; ++i) load("p" + std::to_string(100 + i));
  manager_->findAllDev(&Answers::onAnswer, nullptr, kAddresses, 1);
  const std::vector<TestDiscCall> finds = recorder_.calls("DFind");
  ASSERT_EQ(finds.size(), 30u);
  for (uint32_t index = 0; index < 30; ++index) {
    EXPECT_EQ(finds[index].plugin, "p" + std::to_string(130 - index));
    EXPECT_EQ(finds[index].targetIndex, index);
  }
  EXPECT_THAT(recorder_.calls("DFind", "p100"), IsEmpty());
}

TEST_F(DiscoveryTest, SameNameTwiceReachesTheNewerOnly) {
  const LoadedPlugin older = load("Same", "disc_full", "old");
  older.behave(11, 0, 0);
  const LoadedPlugin newer = load("Same", "disc_full", "new");
  newer.behave(22, 0, 0);

  manager_->findAllDev(&Answers::onAnswer, nullptr, kAddresses, 1);
  EXPECT_THAT(indicesOf(recorder_.calls("DFind")), ElementsAre(0u, 1u));
  EXPECT_EQ(older.pending(), 0u);
  EXPECT_EQ(newer.pending(), 2u);
  EXPECT_EQ(manager_->sendBlink("Same", "00:11:22:33:44:55", kAddresses, 1), 22);
}

TEST_F(DiscoveryTest, WithoutAPluginOfTheNameNothingIsCalled) {
  Answers answers;
  manager_->findAllDev(&Answers::onAnswer, &answers, kAddresses, 1);
  EXPECT_EQ(manager_->sendBlink("TQLX", "00:11:22:33:44:55", kAddresses, 1), -1);

  load("Alpha");
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.DiscoveryProtocol, "alpha", 6);  // names are case-sensitive
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  EXPECT_EQ(manager_->sendBlink("Alph", "00:11:22:33:44:55", kAddresses, 1), -1);
  EXPECT_EQ(manager_->sendBlink(nullptr, "00:11:22:33:44:55", kAddresses, 1), -1);
  EXPECT_EQ(manager_->updateNetCfg("Alpha ", "u", "p", 1, 2, "m", "n", cfg, kAddresses, 1), -1);
  EXPECT_EQ(manager_->updateNetCfg(nullptr, "u", "p", 1, 2, "m", "n", cfg, kAddresses, 1), -1);
  EXPECT_EQ(manager_->IdentityResponseService(&desc, kAddresses, 1, true), -1);
  EXPECT_EQ(manager_->IdentityResponseService(nullptr, kAddresses, 1, true), -1);
  EXPECT_EQ(recorder_.size(), 0u);
  EXPECT_EQ(answers.size(), 0u);
}

TEST_F(DiscoveryTest, NameLongerThanSixtyThreeCharactersIsKeptToThem) {
  const std::string longName = "Discovery-plugin-name-that-runs-past-the-sixty-four-byte-name-buffer";
  ASSERT_GT(longName.size(), 63u);
  load(longName);
  const std::string kept = longName.substr(0, 63);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ElementsAre(kept));
  EXPECT_EQ(manager_->sendBlink(longName.c_str(), "m", kAddresses, 1), -1);
  EXPECT_EQ(manager_->sendBlink(kept.c_str(), "m", kAddresses, 1), 0);
}

TEST_F(DiscoveryTest, SendBlinkPassesItsArgumentsAndAnswersThePluginsResult) {
  const LoadedPlugin plugin = load("Alpha");
  for (int32_t result : {0, 7, -1, 12345}) {
    plugin.behave(result, 0, 0);
    EXPECT_EQ(manager_->sendBlink("Alpha", "00:11:22:33:44:55", kAddresses, 2), result);
  }
  const std::vector<TestDiscCall> blinks = recorder_.calls("DSendBlink");
  ASSERT_EQ(blinks.size(), 4u);
  EXPECT_STREQ(blinks[0].text1, "00:11:22:33:44:55");
  EXPECT_EQ(blinks[0].addresses, kAddresses);
  EXPECT_EQ(blinks[0].count, 2u);
}

TEST_F(DiscoveryTest, UpdateNetCfgPassesTheSettingsByteForByte) {
  const LoadedPlugin plugin = load("Alpha");
  plugin.behave(0, 7, 0);
  NetCfgDesc cfg;
  auto* bytes = reinterpret_cast<uint8_t*>(&cfg);
  for (size_t i = 0; i < sizeof cfg; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);

  EXPECT_EQ(manager_->updateNetCfg("Alpha", "admin", "secret", 0x0a00000au, 99, "00:11:22:33:44:55",
                                   "66:77:88:99:aa:bb", cfg, kAddresses, 2),
            7);
  const std::vector<TestDiscCall> calls = recorder_.calls("DUpdateNetCfg");
  ASSERT_EQ(calls.size(), 1u);
  const TestDiscCall& call = calls[0];
  EXPECT_STREQ(call.userName, "admin");
  EXPECT_STREQ(call.password, "secret");
  EXPECT_EQ(call.oldAddress, 0x0a00000au);
  EXPECT_STREQ(call.text1, "00:11:22:33:44:55");
  EXPECT_STREQ(call.text2, "66:77:88:99:aa:bb");
  EXPECT_EQ(std::memcmp(&call.settings, &cfg, sizeof cfg), 0);
  EXPECT_EQ(call.addresses, kAddresses);
  EXPECT_EQ(call.count, 2u);
}

TEST_F(DiscoveryTest, IdentityResponseServiceRoutesByTheRecordsProtocol) {
  load("Alpha");
  const LoadedPlugin beta = load("Beta");
  beta.behave(0, 0, 3);
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.DiscoveryProtocol, "Beta", 5);
  std::memcpy(desc.DeviceName, "recorder", 9);

  EXPECT_EQ(manager_->IdentityResponseService(&desc, kAddresses, 2, true), 3);
  EXPECT_EQ(manager_->IdentityResponseService(&desc, kAddresses, 1, false), 3);
  const std::vector<TestDiscCall> calls = recorder_.calls("DIdentityResponseService");
  ASSERT_EQ(pluginsOf(calls), (std::vector<std::string>{"Beta", "Beta"}));
  EXPECT_EQ(calls[0].desc, &desc);
  EXPECT_EQ(std::memcmp(&calls[0].descCopy, &desc, sizeof desc), 0);
  EXPECT_EQ(calls[0].addresses, kAddresses);
  EXPECT_EQ(calls[0].count, 2u);
  EXPECT_EQ(calls[0].enable, 1);
  EXPECT_EQ(calls[1].enable, 0);
}

TEST_F(DiscoveryTest, ProtocolTextFillingItsWholeFieldStillSelects) {
  const std::string name(30, 'Q');
  load(name);
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.DiscoveryProtocol, name.data(), 30);  // no terminator inside the field
  desc.canSetNetwork = 0x51515151;                       // more of the same letter right behind it
  EXPECT_EQ(manager_->IdentityResponseService(&desc, kAddresses, 1, true), 0);
  EXPECT_EQ(recorder_.calls("DIdentityResponseService").size(), 1u);
}

TEST_F(DiscoveryTest, AnyOperationThatReachedThePluginKeepsItLoaded) {
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.DiscoveryProtocol, "Alpha", 6);
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);
  const std::vector<std::pair<const char*, std::function<void(DevHost::PluginMan&)>>> operations = {
      {"findAllDev", [](DevHost::PluginMan& m) { m.findAllDev(&Answers::onAnswer, nullptr, kAddresses, 1); }},
      {"findDevices", [](DevHost::PluginMan& m) { m.findDevices("x", &Answers::onAnswer, nullptr, kAddresses, 1); }},
      {"sendBlink", [](DevHost::PluginMan& m) { m.sendBlink("Alpha", "m", kAddresses, 1); }},
      {"updateNetCfg",
       [&cfg](DevHost::PluginMan& m) { m.updateNetCfg("Alpha", "u", "p", 0, 0, "m", "n", cfg, kAddresses, 1); }},
      {"IdentityResponseService",
       [&desc](DevHost::PluginMan& m) { m.IdentityResponseService(&desc, kAddresses, 1, true); }},
  };
  for (const auto& [label, operation] : operations) {
    SCOPED_TRACE(label);
    LoadedPlugin plugin = load("Alpha");
    // An operation that reached no plugin of that library does not count.
    manager_->sendBlink("Other", "m", kAddresses, 1);
    EXPECT_EQ(manager_->unLoadPlugin(plugin.path.c_str()), 1);
    EXPECT_FALSE(isLoaded(plugin.path));

    plugin = load("Alpha");
    operation(*manager_);
    EXPECT_EQ(manager_->unLoadPlugin(plugin.path.c_str()), 0);
    EXPECT_TRUE(isLoaded(plugin.path));
    EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ElementsAre("Alpha"));
    // A fresh manager for the next operation.
    freeManager();
    manager_ = DevHost::PluginMan::get_instance();
  }
}

// Each path text holds a registration and a library reference of its own: the text whose entry
// was never used may go, the used one stays, and with it the library.
TEST_F(DiscoveryTest, LibraryLoadedUnderTwoPathsStaysWithTheTextWhoseEntryWasUsed) {
  const LoadedPlugin plugin = load("Alpha");
  const std::string otherPath = scratch_ + "/./Alpha.so";
  ASSERT_TRUE(manager_->loadPlugin(otherPath.c_str(), kLoadDiscoveryPlugins));
  // The second registration is the newer one: the search uses it, not the first.
  Answers answers;
  manager_->findAllDev(&Answers::onAnswer, &answers, kAddresses, 1);
  EXPECT_EQ(recorder_.calls("DFind").size(), 2u);
  EXPECT_EQ(manager_->unLoadPlugin(otherPath.c_str()), 0);
  EXPECT_EQ(manager_->unLoadPlugin(plugin.path.c_str()), 1);
  EXPECT_TRUE(isLoaded(plugin.path));
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ElementsAre("Alpha"));
  EXPECT_EQ(plugin.flush(), 2u);  // its answers still come, from the library the other text holds
}

TEST_F(DiscoveryTest, PluginWithoutTheEntryPointsIsPassedOverAndStaysUnloadable) {
  const LoadedPlugin bare = load("Bare", "disc_bare");
  load("Alpha");
  const LoadedPlugin newest = load("Bare2", "disc_bare");
  DeviceDesc desc;
  initDeviceDesc(desc);
  std::memcpy(desc.DiscoveryProtocol, "Bare", 5);
  NetCfgDesc cfg;
  initNetCfgDesc(cfg);

  manager_->findAllDev(&Answers::onAnswer, nullptr, kAddresses, 1);
  const std::vector<TestDiscCall> finds = recorder_.calls("DFind");
  ASSERT_EQ(pluginsOf(finds), (std::vector<std::string>{"Alpha"}));
  EXPECT_EQ(finds[0].targetIndex, 1u);  // its place among the plugins searched
  EXPECT_EQ(manager_->sendBlink("Bare", "m", kAddresses, 1), -1);
  EXPECT_EQ(manager_->updateNetCfg("Bare", "u", "p", 0, 0, "m", "n", cfg, kAddresses, 1), -1);
  EXPECT_EQ(manager_->IdentityResponseService(&desc, kAddresses, 1, true), -1);

  EXPECT_EQ(manager_->unLoadPlugin(bare.path.c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin(newest.path.c_str()), 1);
  EXPECT_FALSE(isLoaded(bare.path));
}

TEST_F(DiscoveryTest, TeardownReleasesEveryPluginOnceWhileItIsLoaded) {
  const LoadedPlugin used = load("Used");
  load("Unused");
  load("Bare", "disc_bare");  // exports no DRelease
  manager_->findAllDev(&Answers::onAnswer, nullptr, kAddresses, 1);
  EXPECT_EQ(used.pending(), 1u);  // its answering thread is still there

  freeManager();
  // The release calls ran plugin code, so each library was still loaded then.
  EXPECT_THAT(pluginsOf(recorder_.calls("DRelease")), ElementsAre("Used", "Unused"));
  EXPECT_FALSE(isLoaded(used.path));
}

// An unload that races with a selection must either keep the library or leave the selection
// without a plugin; it never frees the library under the call. Each round is one fresh plugin:
// the first selection that reaches it ends the race.
TEST_F(DiscoveryTest, UnloadRacingWithASelectionNeverFreesTheLibraryUnderIt) {
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const LoadedPlugin plugin = load("Racer" + std::to_string(round));
    const std::string name = "Racer" + std::to_string(round);
    std::atomic<bool> reached{false};
    std::atomic<bool> stop{false};
    std::thread selector([&] {
      while (!stop.load() && !reached.load()) {
        if (manager_->sendBlink(name.c_str(), "m", kAddresses, 1) == 0) reached = true;
      }
    });
    bool refused = false;
    for (int attempt = 0; attempt < 1000 && !refused; ++attempt) {
      if (manager_->unLoadPlugin(plugin.path.c_str()) == 0) {
        refused = true;
      } else {
        ASSERT_TRUE(manager_->loadPlugin(plugin.path.c_str(), kLoadDiscoveryPlugins));
      }
    }
    stop = true;
    selector.join();
    if (reached) {
      EXPECT_EQ(manager_->unLoadPlugin(plugin.path.c_str()), 0);
      EXPECT_TRUE(isLoaded(plugin.path));
    }
  }
}

}  // namespace
}  // namespace disc_test
