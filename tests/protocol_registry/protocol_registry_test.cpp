// The protocol registry as camera plugins meet it: protocol plugins loaded by the manager, and
// tables requested through the callbacks that the plugins received with SetProtInt.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol_abi.h"
#include "devhost/plugin_man.h"
#include "devhost/protocol_registry.h"
#include "panodrv/comm_prot_wrap.h"
#include "tests/protocol/test_protocol_control.h"

namespace {

using DevHost::PluginMan;
using DevHost::ProtocolRegistry;

std::string pluginPath(const char* file) { return std::string(TEST_PLUGIN_DIR) + "/" + file + ".so"; }

bool isLoaded(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module == nullptr) return false;
  dlclose(module);
  return true;
}

class ProtocolRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = PluginMan::get_instance(); }
  void TearDown() override { PluginMan::free_instance(); }

  // Loads a test protocol plugin and answers its control interface (null on failure).
  const TestProtoApi* load(const char* file, const std::string& path = {}) {
    const std::string p = path.empty() ? pluginPath(file) : path;
    if (!manager_->loadPlugin(p.c_str(), kLoadProtocolPlugins)) return nullptr;
    void* module = dlopen(p.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    auto control = reinterpret_cast<TestProtoControlFn>(dlsym(module, kTestProtoControlEntry));
    dlclose(module);  // the manager keeps its own reference
    return control != nullptr ? control() : nullptr;
  }

  ProtocolRegistry& registry() { return manager_->protocolRegistry(); }
  int32_t uses(const char* name) {
    auto entry = registry().findProtocol(name);
    return entry ? entry->useCount : -1;
  }
  bool tableAttached(const char* name) {
    auto entry = registry().findProtocol(name);
    return entry && entry->table != nullptr;
  }

  PluginMan* manager_ = nullptr;
};

TEST_F(ProtocolRegistryTest, NoProtocolPluginMeansNoTable) {
  EXPECT_EQ(ProtocolRegistry::acquireProtocol(manager_, "RTSP"), nullptr);
  ProtocolRegistry::releaseProtocol(manager_, "RTSP");  // nothing to give back: no effect
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(alpha->acquire("RTSP"), nullptr);
  EXPECT_EQ(alpha->acquire("alpha"), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(alpha->acquire("Alph"), nullptr);
  EXPECT_EQ(uses("Alpha"), 0);
}

TEST_F(ProtocolRegistryTest, RegistrationAsksForTheNameAndHandsOverTheCallbacks) {
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  std::string log(256, '\0');
  alpha->callLog(log.data(), static_cast<int32_t>(log.size()));
  EXPECT_STREQ(log.c_str(), "registerPlugin\nGetProtocolName size=64\nSetProtInt\n");
  auto entry = registry().findProtocol("Alpha");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->useCount, 0);
  EXPECT_EQ(entry->table, nullptr) << "the table is bound on first request only";
}

TEST_F(ProtocolRegistryTest, TableBindsEveryExportedNameInSlotOrder) {
  const TestProtoApi* partial = load("partial");
  ASSERT_NE(partial, nullptr);
  ProtocolFunctionTable* table = partial->acquire("Partial");
  ASSERT_NE(table, nullptr);
  void* module = dlopen(pluginPath("partial").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  for (int slot = 0; slot < kProtocolTableSlots; ++slot) {
    const char* name = kProtocolSlotNames[slot];
    void* expected = name != nullptr ? dlsym(module, name) : nullptr;
    EXPECT_EQ(table->slots[slot], expected) << "slot " << slot;
  }
  dlclose(module);
  EXPECT_EQ(table->slots[kSlotUnnamed19], nullptr);
  EXPECT_EQ(table->slots[kSlotUnnamed25], nullptr);
  EXPECT_EQ(table->slots[kSlotPSendMsg], nullptr) << "not exported";
  EXPECT_EQ(table->slots[kSlotPQuit], nullptr) << "not exported";
  EXPECT_NE(table->slots[kSlotPSetMetaDataClbk], nullptr);
  partial->release("Partial");
}

TEST_F(ProtocolRegistryTest, TableLivesWhileRequestsOutnumberReleases) {
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  ProtocolFunctionTable* first = alpha->acquire("Alpha");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(alpha->acquire("Alpha"), first);
  EXPECT_EQ(uses("Alpha"), 2);
  alpha->release("Alpha");
  EXPECT_EQ(uses("Alpha"), 1);
  EXPECT_TRUE(tableAttached("Alpha"));
  alpha->release("Alpha");
  EXPECT_EQ(uses("Alpha"), 0);
  EXPECT_FALSE(tableAttached("Alpha"));
  // More releases than requests, or of an unknown name, change nothing.
  alpha->release("Alpha");
  alpha->release("Beta");
  EXPECT_EQ(uses("Alpha"), 0);
  ProtocolFunctionTable* again = alpha->acquire("Alpha");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(uses("Alpha"), 1);
  EXPECT_NE(again->slots[kSlotPConnect], nullptr);
  alpha->release("Alpha");
}

TEST_F(ProtocolRegistryTest, UnloadIsRefusedWhileATableIsHeld) {
  const std::string path = pluginPath("alpha");
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  ASSERT_NE(alpha->acquire("Alpha"), nullptr);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  EXPECT_TRUE(isLoaded(path));
  EXPECT_TRUE(registry().findProtocol("Alpha")) << "still registered after the refusal";
  alpha->release("Alpha");
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
  EXPECT_FALSE(registry().findProtocol("Alpha"));
  EXPECT_EQ(ProtocolRegistry::acquireProtocol(manager_, "Alpha"), nullptr);
}

TEST_F(ProtocolRegistryTest, NewestRegistrationOfANameWins) {
  const TestProtoApi* first = load("alpha");
  const TestProtoApi* second = load("alpha_again");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);
  void* secondModule = dlopen(pluginPath("alpha_again").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(secondModule, nullptr);
  // Whichever plugin's callbacks are used, the request reaches the one registered last.
  ProtocolFunctionTable* table = first->acquire("Alpha");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->slots[kSlotPCreateProtocol], dlsym(secondModule, "PCreateProtocol"));
  dlclose(secondModule);
  EXPECT_EQ(second->acquire("Alpha"), table);
  // Requests that went to the second do not hold the first.
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha").c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha_again").c_str()), 0);
  ProtocolRegistry::releaseProtocol(manager_, "Alpha");
  ProtocolRegistry::releaseProtocol(manager_, "Alpha");
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha_again").c_str()), 1);
}

TEST_F(ProtocolRegistryTest, UseTakenBeforeANewerRegistrationIsGivenBackToItsOwner) {
  const TestProtoApi* first = load("alpha");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->acquire("Alpha"), nullptr);
  ASSERT_NE(load("alpha_again"), nullptr);
  first->release("Alpha");
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha").c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha_again").c_str()), 1);
}

// Uses held through two registrations of one name cannot be told apart when one is given back:
// neither table is freed, nor its library unloaded, until all of them are given back.
TEST_F(ProtocolRegistryTest, ReleaseWhileTwoRegistrationsOfTheNameHoldUsesFreesNothingUnderAUser) {
  const TestProtoApi* first = load("alpha");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->acquire("Alpha"), nullptr);  // held through the first registration
  const TestProtoApi* second = load("alpha_again");
  ASSERT_NE(second, nullptr);
  ProtocolFunctionTable* newer = second->acquire("Alpha");
  ASSERT_NE(newer, nullptr);

  first->release("Alpha");  // the older user is done; the newer one still calls through its table
  EXPECT_TRUE(tableAttached("Alpha"));
  EXPECT_NE(newer->slots[kSlotPConnect], nullptr);
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha_again").c_str()), 0);

  second->release("Alpha");
  EXPECT_FALSE(tableAttached("Alpha"));
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha").c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha_again").c_str()), 1);
}

// A table never given back (its camera was destroyed without Quit) points into the protocol
// library still: tearing the manager down keeps that library loaded.
TEST_F(ProtocolRegistryTest, TeardownKeepsALibraryLoadedWhoseTableIsStillHeld) {
  // A copy of its own: this library stays loaded for the rest of the process.
  char folder[] = "/tmp/devhost-held-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string copy = std::string(folder) + "/alpha.so";
  std::filesystem::copy_file(pluginPath("alpha"), copy);
  const TestProtoApi* alpha = load("alpha", copy);
  ASSERT_NE(alpha, nullptr);
  ProtocolFunctionTable* held = alpha->acquire("Alpha");
  ASSERT_NE(held, nullptr);

  PluginMan::free_instance();
  manager_ = PluginMan::get_instance();
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(isLoaded(copy));
  EXPECT_NE(held->slots[kSlotPConnect], nullptr);  // the table too is still there
  delete held;  // given back by hand, as its user never will
}

// Each path text holds a registration and a library reference of its own: the text whose entry
// holds no table may go, the library stays with the other until its table is given back.
TEST_F(ProtocolRegistryTest, OneLibraryUnderTwoPathsStaysWithTheTextThatHoldsATable) {
  const std::string plain = pluginPath("alpha");
  const std::string dotted = std::string(TEST_PLUGIN_DIR) + "/./alpha.so";
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(load("alpha", dotted), alpha) << "same library, second registration";
  ASSERT_NE(alpha->acquire("Alpha"), nullptr);  // held through the newer entry
  EXPECT_EQ(manager_->unLoadPlugin(plain.c_str()), 1);
  EXPECT_TRUE(isLoaded(plain));
  EXPECT_TRUE(tableAttached("Alpha"));
  EXPECT_EQ(manager_->unLoadPlugin(dotted.c_str()), 0);
  alpha->release("Alpha");
  EXPECT_EQ(manager_->unLoadPlugin(dotted.c_str()), 1);
  EXPECT_FALSE(isLoaded(plain));
}

TEST_F(ProtocolRegistryTest, NamesAsTheLibrariesReportThem) {
  ASSERT_NE(load("silent"), nullptr);
  ASSERT_TRUE(registry().findProtocol(""));
  ProtocolFunctionTable* table = ProtocolRegistry::acquireProtocol(manager_, "");
  EXPECT_NE(table, nullptr) << "a library that writes no name is registered under the empty name";
  ProtocolRegistry::releaseProtocol(manager_, "");

  ASSERT_NE(load("long"), nullptr);
  const std::string truncated = std::string("Protocol-name-of-seventy-characters-which-is-longer-than-the-buffer-xx", 63);
  EXPECT_TRUE(registry().findProtocol(truncated.c_str()));

  // Neither GetProtocolName nor SetProtInt: registered, under the empty name, without either call.
  const TestProtoApi* nocalls = load("nocalls");
  ASSERT_NE(nocalls, nullptr);
  EXPECT_EQ(nocalls->acquire("TestProto"), nullptr) << "it never received the callbacks";
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("nocalls").c_str()), 1);
}

TEST_F(ProtocolRegistryTest, FoundEntryOutlivesItsRemoval) {
  ASSERT_NE(load("alpha"), nullptr);
  auto entry = registry().findProtocol("Alpha");
  ASSERT_TRUE(entry);
  EXPECT_EQ(manager_->unLoadPlugin(pluginPath("alpha").c_str()), 1);
  EXPECT_EQ(entry->name, "Alpha");  // still readable by whoever looked it up
  EXPECT_FALSE(registry().findProtocol("Alpha"));
}

// Camera threads request and release while the library is being unloaded: no table may be
// handed out that points into a library already freed, and every call through one must land.
TEST_F(ProtocolRegistryTest, RequestsRacingAnUnloadNeverReachAFreedLibrary) {
  const std::string path = pluginPath("alpha");
  for (int round = 0; round < 20; ++round) {
    ASSERT_NE(load("alpha"), nullptr);
    std::atomic<bool> go{false};
    std::atomic<int> served{0};
    std::atomic<int> finished{0};
    std::atomic<int> broken{0};
    std::vector<std::thread> cameras;
    for (int t = 0; t < 4; ++t) {
      cameras.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) {
          ProtocolFunctionTable* table = ProtocolRegistry::acquireProtocol(manager_, "Alpha");
          if (table == nullptr) break;  // unloaded: no protocol any more
          auto getName = protocolSlot<PGetNameFn>(*table, kSlotPGetName);
          // A table bound from a library that is gone has lost its entry points.
          if (getName == nullptr) {
            ++broken;
          } else if (std::string(getName(nullptr)) == "Alpha") {
            ++served;
          }
          ProtocolRegistry::releaseProtocol(manager_, "Alpha");
        }
        ++finished;
      });
    }
    go = true;
    // Unload while the cameras are at work, not before they started.
    while (served.load() == 0 && finished.load() < 4) std::this_thread::yield();
    while (manager_->unLoadPlugin(path.c_str()) == 0) std::this_thread::yield();
    for (auto& camera : cameras) camera.join();
    EXPECT_FALSE(isLoaded(path));
    EXPECT_GT(served.load(), 0);
    ASSERT_EQ(broken.load(), 0) << "round " << round;
  }
}

}  // namespace

// The camera plugin's wrapper against the real registry: the manager counts one use per wrapper
// and the protocol library stays loaded until the last wrapper is gone.
extern "C" void SetProtInt(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release);

namespace {

TEST_F(ProtocolRegistryTest, WrappersHoldTheProtocolLibraryUntilDestroyed) {
  const std::string path = pluginPath("alpha");
  const TestProtoApi* alpha = load("alpha");
  ASSERT_NE(alpha, nullptr);
  SetProtInt(manager_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);
  EXPECT_EQ(CreateProtocolWrap(0, 0, "RTSP", "u", "p", "x", 554, 0, nullptr, 0, nullptr), nullptr);
  auto one = CreateProtocolWrap(0, 0, "Alpha", "u", "p", "x", 80, 0, nullptr, 0, nullptr);
  auto two = CreateProtocolWrap(0, 0, "Alpha", "u", "p", "x", 80, 0, nullptr, 1, nullptr);
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->table(), two->table());
  EXPECT_EQ(uses("Alpha"), 2);
  alpha->setResult("PConnect", 20);
  EXPECT_EQ(one->Connect(), 20);
  EXPECT_EQ(one->IsConnected(), 1);
  one.reset();
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  EXPECT_EQ(alpha->liveInstances(), 1);
  two.reset();
  EXPECT_EQ(alpha->liveInstances(), 0);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
  SetProtInt(nullptr, nullptr, nullptr);
}

}  // namespace
