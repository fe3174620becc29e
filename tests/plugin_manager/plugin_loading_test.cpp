// Loading, classifying, refusing and unloading plugin libraries.
#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>

#include "devhost/protocol_registry.h"
#include "plugin_fixture.h"

namespace plugin_test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kAllTypes = kLoadCameraPlugins | kLoadProtocolPlugins | kLoadDiscoveryPlugins;

std::string pointerText(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

struct AdmissionCase {
  const char* plugin;
  int flags;
  bool admitted;
  uint8_t type;
  std::vector<std::string> registrationCalls;  // what ran in the plugin, in order
};

void PrintTo(const AdmissionCase& c, std::ostream* out) { *out << c.plugin << " flags " << c.flags; }

class AdmissionTest : public PluginTest, public ::testing::WithParamInterface<AdmissionCase> {};

// A plugin is admitted exactly when its type's flag is set; otherwise it has registered fully
// and is then undone without a trace.
TEST_P(AdmissionTest, FlagDecidesAfterFullRegistration) {
  const AdmissionCase& c = GetParam();
  const std::string path = addPlugin(scratch_, c.plugin);

  EXPECT_EQ(manager_->loadPlugin(path.c_str(), c.flags), c.admitted);
  EXPECT_EQ(callsOf(c.plugin), c.registrationCalls);
  EXPECT_EQ(isLoaded(path), c.admitted);
  const auto loaded = manager_->loadedPluginTypes();
  if (c.admitted) {
    ASSERT_EQ(loaded.count(path), 1u);
    EXPECT_EQ(loaded.at(path), c.type);
  } else {
    EXPECT_THAT(loaded, IsEmpty());
    EXPECT_EQ(registeredModels(), 0u);
    EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), IsEmpty());
    EXPECT_EQ(manager_->protocolRegistry().findProtocol("TestProtocol"), nullptr);
  }
}

const std::vector<std::string> kCameraCalls = {
    "getEngineVersion", "registerPlugin",  "GetDeviceVendor", "GetDeviceModel_0", "GetXmlDesc_0",
    "SetProtInt",       "GetDeviceVendor", "GetDeviceModel_1", "GetXmlDesc_1",    "SetProtInt"};
const std::vector<std::string> kProtocolCalls = {"getEngineVersion", "registerPlugin", "GetProtocolName", "SetProtInt"};
const std::vector<std::string> kDiscoveryCalls = {"getEngineVersion", "registerPlugin", "GetDiscName", "SetProtInt"};

INSTANTIATE_TEST_SUITE_P(
    Flags, AdmissionTest,
    ::testing::Values(AdmissionCase{"camera", kLoadCameraPlugins, true, kCameraPlugin, kCameraCalls},
                      AdmissionCase{"camera", kLoadProtocolPlugins | kLoadDiscoveryPlugins, false, 0, kCameraCalls},
                      AdmissionCase{"protocol", kLoadProtocolPlugins, true, kProtocolPlugin, kProtocolCalls},
                      AdmissionCase{"protocol", kLoadCameraPlugins | kLoadDiscoveryPlugins, false, 0, kProtocolCalls},
                      AdmissionCase{"discovery", kLoadDiscoveryPlugins, true, kDiscoveryPlugin, kDiscoveryCalls},
                      AdmissionCase{"discovery", kLoadCameraPlugins | kLoadProtocolPlugins, false, 0, kDiscoveryCalls},
                      // Bits beyond the three types mean nothing.
                      AdmissionCase{"discovery", ~kLoadDiscoveryPlugins, false, 0, kDiscoveryCalls},
                      AdmissionCase{"camera_none", kLoadCameraPlugins, true, kCameraPlugin,
                                    {"getEngineVersion", "registerPlugin"}}),
    [](const auto& info) { return std::string(info.param.plugin) + "_" + std::to_string(info.index); });

struct RefusalCase {
  const char* plugin;
  std::vector<std::string> calls;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.plugin; }

class RefusalTest : public PluginTest, public ::testing::WithParamInterface<RefusalCase> {};

// Libraries that fail a loading step are freed at once, with nothing registered.
TEST_P(RefusalTest, RefusedLibraryLeavesNoTrace) {
  const RefusalCase& c = GetParam();
  const std::string path = addPlugin(scratch_, c.plugin);

  EXPECT_FALSE(manager_->loadPlugin(path.c_str(), kAllTypes));
  EXPECT_EQ(callsOf(c.plugin), c.calls);
  EXPECT_FALSE(isLoaded(path));
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
  EXPECT_EQ(registeredModels(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Steps, RefusalTest,
                         ::testing::Values(RefusalCase{"wrong_version", {"getEngineVersion"}},
                                           RefusalCase{"type_25", {"getEngineVersion", "registerPlugin"}},
                                           RefusalCase{"type_nothing", {"getEngineVersion", "registerPlugin"}},
                                           RefusalCase{"no_register", {}},
                                           RefusalCase{"no_version", {}},
                                           // Its dependency's entry points are not its own.
                                           RefusalCase{"borrowed_entries", {}}),
                         [](const auto& info) { return std::string(info.param.plugin); });

TEST_F(PluginTest, PathsThatAreNoLibraryAreRefused) {
  const std::string junk = scratch_ + "/junk.so";
  std::ofstream(junk) << "not a library";
  const std::string folder = scratch_ + "/folder.so";
  fs::create_directories(folder);

  EXPECT_FALSE(manager_->loadPlugin(junk.c_str(), kAllTypes));
  EXPECT_FALSE(manager_->loadPlugin(folder.c_str(), kAllTypes));
  EXPECT_FALSE(manager_->loadPlugin((scratch_ + "/missing.so").c_str(), kAllTypes));
  EXPECT_FALSE(manager_->loadPlugin("", kAllTypes));
  EXPECT_FALSE(manager_->loadPlugin(nullptr, kAllTypes));
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
}

// Every plugin hears of the manager and the two protocol callbacks: once per model for a
// camera plugin, once otherwise.
TEST_F(PluginTest, SetProtIntHandsOverManagerAndProtocolCallbacks) {
  for (const char* name : {"camera", "protocol", "discovery"}) {
    ASSERT_TRUE(manager_->loadPlugin(addPlugin(scratch_, name).c_str(), kAllTypes)) << name;
  }
  const std::string expected = pointerText(manager_) + " " +
                               pointerText(reinterpret_cast<void*>(&DevHost::ProtocolRegistry::acquireProtocol)) + " " +
                               pointerText(reinterpret_cast<void*>(&DevHost::ProtocolRegistry::releaseProtocol));
  std::vector<std::string> setProtIntArguments;
  for (const std::string& line : calls()) {
    const size_t at = line.find(" SetProtInt ");
    if (at != std::string::npos) setProtIntArguments.push_back(line.substr(0, at) + ":" + line.substr(at + 12));
  }
  EXPECT_THAT(setProtIntArguments, ElementsAre("camera:" + expected, "camera:" + expected,
                                               "protocol:" + expected, "discovery:" + expected));
}

TEST_F(PluginTest, RegistrationReachesTheRegistryOfTheType) {
  const std::string camera = addPlugin(scratch_, "camera");
  const std::string partial = addPlugin(scratch_, "camera_partial");
  const std::string protocol = addPlugin(scratch_, "protocol");
  const std::string bare = addPlugin(scratch_, "protocol_bare");
  const std::string discovery = addPlugin(scratch_, "discovery");
  for (const std::string& path : {camera, partial, protocol, bare, discovery}) {
    ASSERT_TRUE(manager_->loadPlugin(path.c_str(), kAllTypes)) << path;
  }
  DevHost::CameraStore& store = manager_->cameraStore();

  // Two models of "camera", and only the first of "camera_partial", whose second model lacks
  // its entry points; the first registration of a vendor and model is the one found.
  EXPECT_EQ(registeredModels(), 3u);
  DevHost::CameraRef* model1 = store.GetCameraRef("TestVendor", "Model1");
  ASSERT_NE(model1, nullptr);
  EXPECT_EQ(model1->modelIndex, 1);
  EXPECT_STREQ(static_cast<const char*>(model1->xmlDesc), "<BRAND/>1");
  EXPECT_EQ(model1->xmlSize, 9);
  EXPECT_EQ(store.modelCount(model1->module), 2u);
  EXPECT_EQ(store.GetCameraRef("TestVendor", "Model0")->module, model1->module);
  EXPECT_EQ(store.GetCameraRef("testvendor", "Model0"), nullptr);

  const auto protocolEntry = manager_->protocolRegistry().findProtocol("TestProtocol");
  ASSERT_NE(protocolEntry, nullptr);
  EXPECT_EQ(protocolEntry->useCount, 0);
  // A type-10 library without the name and SetProtInt entry points registers under "".
  EXPECT_NE(manager_->protocolRegistry().findProtocol(""), nullptr);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ElementsAre("TestDiscovery"));

  const auto loaded = manager_->loadedPluginTypes();
  EXPECT_EQ(loaded.at(partial), kCameraPlugin);
  EXPECT_EQ(loaded.at(bare), kProtocolPlugin);
}

TEST_F(PluginTest, LoadingTwiceRegistersOnce) {
  const std::string path = addPlugin(scratch_, "discovery");
  EXPECT_TRUE(manager_->loadPlugin(path.c_str(), kLoadDiscoveryPlugins));
  // Already loaded: admitted whatever the flags now say.
  EXPECT_TRUE(manager_->loadPlugin(path.c_str(), 0));
  EXPECT_EQ(callsOf("discovery"), kDiscoveryCalls);
  EXPECT_EQ(manager_->loadedPluginTypes().size(), 1u);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), ElementsAre("TestDiscovery"));
}

// Two path texts for one file are two entries, each holding its own library reference.
TEST_F(PluginTest, TwoPathTextsHoldTheLibraryEach) {
  const std::string path = addPlugin(scratch_, "protocol");
  const std::string other = scratch_ + "/./protocol.so";
  ASSERT_TRUE(manager_->loadPlugin(path.c_str(), kAllTypes));
  ASSERT_TRUE(manager_->loadPlugin(other.c_str(), kAllTypes));
  EXPECT_EQ(manager_->loadedPluginTypes().size(), 2u);

  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_TRUE(isLoaded(path));
  EXPECT_EQ(manager_->unLoadPlugin(other.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
}

// One library reached by two path texts, per plugin type: each text's registrations are its own.
struct TwoTextsCase {
  const char* plugin;
  int flags;  // admits the type
  // Whether the library's registration still answers.
  bool (*served)(DevHost::PluginMan&);
  // How many registrations of the library there are.
  size_t (*registrations)(DevHost::PluginMan&);
  // Takes the registration into use, as a camera, a stream or a search would; the undo gives
  // it back where that is possible and answers whether it was.
  void (*use)(DevHost::PluginMan&);
  bool (*undoUse)(DevHost::PluginMan&);
};

void PrintTo(const TwoTextsCase& c, std::ostream* out) { *out << c.plugin; }

const TwoTextsCase kTwoTextsCases[] = {
    {"camera", kLoadCameraPlugins,
     [](DevHost::PluginMan& m) { return m.IsDeviceSupported("TestVendor", "Model1") && m.EnumDev(nullptr) == 2; },
     [](DevHost::PluginMan& m) { return static_cast<size_t>(m.EnumDev(nullptr)); },
     [](DevHost::PluginMan& m) { m.cameraStore().GetCameraRef("TestVendor", "Model1")->useCount = 1; },
     [](DevHost::PluginMan& m) {
       m.cameraStore().GetCameraRef("TestVendor", "Model1")->useCount = 0;
       return true;
     }},
    {"protocol", kLoadProtocolPlugins,
     [](DevHost::PluginMan& m) { return m.protocolRegistry().findProtocol("TestProtocol") != nullptr; },
     [](DevHost::PluginMan& m) -> size_t { return m.protocolRegistry().findProtocol("TestProtocol") ? 1 : 0; },
     [](DevHost::PluginMan& m) { EXPECT_NE(DevHost::ProtocolRegistry::acquireProtocol(&m, "TestProtocol"), nullptr); },
     [](DevHost::PluginMan& m) {
       DevHost::ProtocolRegistry::releaseProtocol(&m, "TestProtocol");
       return true;
     }},
    {"discovery", kLoadDiscoveryPlugins,
     [](DevHost::PluginMan& m) { return m.discoveryRegistry().findDiscovery("TestDiscovery") != nullptr; },
     [](DevHost::PluginMan& m) { return m.discoveryRegistry().listDiscoveryNames().size(); },
     [](DevHost::PluginMan& m) {
       const uint32_t address = 0x0100007fu;
       EXPECT_EQ(m.sendBlink("TestDiscovery", "00:11:22:33:44:55", &address, 1), 0);
     },
     // A discovery plugin once used stays for good.
     [](DevHost::PluginMan&) { return false; }},
};

class TwoTextsTest : public PluginTest, public ::testing::WithParamInterface<TwoTextsCase> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    path_ = addPlugin(scratch_, GetParam().plugin);
    other_ = scratch_ + "/./" + GetParam().plugin + ".so";
  }
  std::string path_;
  std::string other_;
};

// The second text is refused by the flags after it registered: undoing that takes back its own
// registrations only.
TEST_P(TwoTextsTest, RefusedTextLeavesTheAdmittedOneAsItWas) {
  const TwoTextsCase& c = GetParam();
  ASSERT_TRUE(manager_->loadPlugin(path_.c_str(), c.flags));
  const size_t registered = c.registrations(*manager_);
  EXPECT_FALSE(manager_->loadPlugin(other_.c_str(), 0));
  EXPECT_TRUE(c.served(*manager_));
  EXPECT_EQ(c.registrations(*manager_), registered);
  EXPECT_TRUE(isLoaded(path_));

  EXPECT_EQ(manager_->unLoadPlugin(path_.c_str()), 1);
  EXPECT_FALSE(c.served(*manager_));
  EXPECT_FALSE(isLoaded(path_));
}

// Also while the admitted text's registration is in use: the refused text's registrations go
// (no duplicates stay behind) and its library reference is given back.
TEST_P(TwoTextsTest, RefusedTextLeavesNothingWhileTheAdmittedOneIsInUse) {
  const TwoTextsCase& c = GetParam();
  ASSERT_TRUE(manager_->loadPlugin(path_.c_str(), c.flags));
  const size_t registered = c.registrations(*manager_);
  c.use(*manager_);
  EXPECT_FALSE(manager_->loadPlugin(other_.c_str(), 0));
  EXPECT_EQ(c.registrations(*manager_), registered);
  EXPECT_TRUE(c.served(*manager_));
  if (c.plugin == std::string("discovery")) c.use(*manager_);  // still reaches the plugin

  if (!c.undoUse(*manager_)) {
    EXPECT_EQ(manager_->unLoadPlugin(path_.c_str()), 0);
    return;
  }
  EXPECT_EQ(manager_->unLoadPlugin(path_.c_str()), 1);
  EXPECT_FALSE(c.served(*manager_));
  EXPECT_FALSE(isLoaded(path_));
}

// Both texts admitted: unloading one removes what it registered; the library stays loaded for
// the other and is closed with the last.
TEST_P(TwoTextsTest, UnloadingOneTextKeepsTheOther) {
  const TwoTextsCase& c = GetParam();
  ASSERT_TRUE(manager_->loadPlugin(path_.c_str(), c.flags));
  const size_t registered = c.registrations(*manager_);
  ASSERT_TRUE(manager_->loadPlugin(other_.c_str(), c.flags));

  EXPECT_EQ(manager_->unLoadPlugin(path_.c_str()), 1);
  EXPECT_TRUE(c.served(*manager_));
  EXPECT_EQ(c.registrations(*manager_), registered);
  EXPECT_TRUE(isLoaded(path_));
  EXPECT_EQ(manager_->loadedPluginTypes().count(other_), 1u);

  EXPECT_EQ(manager_->unLoadPlugin(other_.c_str()), 1);
  EXPECT_FALSE(c.served(*manager_));
  EXPECT_FALSE(isLoaded(path_));
}

// The registration in use belongs to one text: the other text may go meanwhile.
TEST_P(TwoTextsTest, TheTextNotInUseUnloadsWhileTheOtherIsInUse) {
  const TwoTextsCase& c = GetParam();
  ASSERT_TRUE(manager_->loadPlugin(path_.c_str(), c.flags));
  c.use(*manager_);
  ASSERT_TRUE(manager_->loadPlugin(other_.c_str(), c.flags));

  EXPECT_EQ(manager_->unLoadPlugin(other_.c_str()), 1);
  EXPECT_TRUE(c.served(*manager_));
  EXPECT_TRUE(isLoaded(path_));
  if (c.undoUse(*manager_)) {
    EXPECT_EQ(manager_->unLoadPlugin(path_.c_str()), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Types, TwoTextsTest, ::testing::ValuesIn(kTwoTextsCases),
                         [](const auto& info) { return std::string(info.param.plugin); });

TEST_F(PluginTest, UnloadFreesTheLibraryAndItsRegistrations) {
  const std::string camera = addPlugin(scratch_, "camera");
  const std::string discovery = addPlugin(scratch_, "discovery");
  ASSERT_TRUE(manager_->loadPlugin(camera.c_str(), kAllTypes));
  ASSERT_TRUE(manager_->loadPlugin(discovery.c_str(), kAllTypes));

  EXPECT_EQ(manager_->unLoadPlugin(camera.c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin(discovery.c_str()), 1);  // never used, so it may go
  EXPECT_FALSE(isLoaded(camera));
  EXPECT_FALSE(isLoaded(discovery));
  EXPECT_EQ(registeredModels(), 0u);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), IsEmpty());
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
  // Unknown paths, also the ones just unloaded, are "not loaded afterwards".
  EXPECT_EQ(manager_->unLoadPlugin(camera.c_str()), 1);
  EXPECT_EQ(manager_->unLoadPlugin("/never/loaded.so"), 1);
  EXPECT_EQ(manager_->unLoadPlugin(nullptr), 1);
}

TEST_F(PluginTest, UnloadRefusedWhileAModelIsInUse) {
  const std::string camera = addPlugin(scratch_, "camera");
  ASSERT_TRUE(manager_->loadPlugin(camera.c_str(), kAllTypes));
  DevHost::CameraRef* model = manager_->cameraStore().GetCameraRef("TestVendor", "Model1");
  ASSERT_NE(model, nullptr);
  model->useCount = 1;  // as a live camera of the model holds it

  EXPECT_EQ(manager_->unLoadPlugin(camera.c_str()), 0);
  EXPECT_TRUE(isLoaded(camera));
  EXPECT_EQ(registeredModels(), 2u);
  EXPECT_EQ(manager_->loadedPluginTypes().size(), 1u);

  model->useCount = 0;
  EXPECT_EQ(manager_->unLoadPlugin(camera.c_str()), 1);
  EXPECT_FALSE(isLoaded(camera));
}

// An exception inside registration passes out; the library is freed, models registered before
// it do not stay behind, and the manager stays usable.
TEST_F(PluginTest, ExceptionDuringRegistrationUndoesIt) {
  const std::string camera = addPlugin(scratch_, "camera_throws");
  const std::string discovery = addPlugin(scratch_, "discovery_throws");
  EXPECT_THROW(manager_->loadPlugin(camera.c_str(), kAllTypes), std::bad_alloc);
  EXPECT_THAT(callsOf("camera_throws"), ElementsAre("getEngineVersion", "registerPlugin", "GetDeviceVendor",
                                                    "GetDeviceModel_0", "GetXmlDesc_0", "SetProtInt",
                                                    "GetDeviceVendor", "GetDeviceModel_1"));
  EXPECT_THROW(manager_->loadAllPlugin(scratch_.c_str(), kAllTypes), std::bad_alloc);

  EXPECT_EQ(registeredModels(), 0u);
  EXPECT_THAT(manager_->discoveryRegistry().listDiscoveryNames(), IsEmpty());
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
  EXPECT_FALSE(isLoaded(camera));
  EXPECT_FALSE(isLoaded(discovery));
  // The plugin-map mutex was given back.
  EXPECT_TRUE(manager_->loadPlugin(addPlugin(scratch_ + "/ok", "camera").c_str(), kAllTypes));
}

TEST_F(PluginTest, ExceptionInNameCallRegistersNothing) {
  // The throwing plugin's name call ran, its SetProtInt did not.
  const std::string discovery = addPlugin(scratch_, "discovery_throws");
  EXPECT_THROW(manager_->loadPlugin(discovery.c_str(), kAllTypes), std::bad_alloc);
  EXPECT_THAT(callsOf("discovery_throws"), ElementsAre("getEngineVersion", "registerPlugin", "GetDiscName"));
}

TEST_F(PluginTest, FreeInstanceReleasesDiscoveryPluginsThenFreesEveryLibrary) {
  const std::string camera = addPlugin(scratch_, "camera");
  const std::string protocol = addPlugin(scratch_, "protocol");
  const std::string discovery = addPlugin(scratch_, "discovery");
  ASSERT_EQ(manager_->loadAllPlugin(scratch_.c_str(), kAllTypes), 3);

  DevHost::PluginMan::free_instance();
  // DRelease ran once, in a library that was still loaded (it could log).
  const std::vector<std::string> discoveryCalls = callsOf("discovery");
  ASSERT_FALSE(discoveryCalls.empty());
  EXPECT_EQ(discoveryCalls.back(), "DRelease");
  EXPECT_EQ(std::count(discoveryCalls.begin(), discoveryCalls.end(), "DRelease"), 1);
  for (const std::string& path : {camera, protocol, discovery}) EXPECT_FALSE(isLoaded(path)) << path;

  manager_ = DevHost::PluginMan::get_instance();
  EXPECT_THAT(manager_->loadedPluginTypes(), IsEmpty());
  EXPECT_EQ(registeredModels(), 0u);
  DevHost::PluginMan::free_instance();
  DevHost::PluginMan::free_instance();  // no manager: nothing to do
}

// Loading is serialized: racing loads of one path register it once, racing unloads free it once.
TEST_F(PluginTest, ConcurrentLoadsAndUnloadsOfOnePath) {
  const std::string path = addPlugin(scratch_, "camera");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_TRUE(manager_->loadPlugin(path.c_str(), kAllTypes)); });
  }
  for (auto& thread : threads) thread.join();
  threads.clear();
  const std::vector<std::string> cameraCalls = callsOf("camera");
  EXPECT_EQ(std::count(cameraCalls.begin(), cameraCalls.end(), "registerPlugin"), 1);
  EXPECT_EQ(registeredModels(), 2u);

  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_FALSE(isLoaded(path));
  EXPECT_EQ(registeredModels(), 0u);
}

TEST(PluginManInstance, ConcurrentFirstCallsShareOneManager) {
  DevHost::PluginMan::free_instance();
  std::vector<DevHost::PluginMan*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = DevHost::PluginMan::get_instance(); });
  for (auto& thread : threads) thread.join();
  for (DevHost::PluginMan* manager : seen) EXPECT_EQ(manager, seen.front());
  EXPECT_NE(seen.front(), nullptr);
  DevHost::PluginMan::free_instance();
}

TEST_F(PluginTest, PluginCopiesShareTheLibrary) {
  const std::string path = addPlugin(scratch_, "camera");
  {
    auto original = std::make_unique<DevHost::Plugin>(path);
    ASSERT_TRUE(original->holdsLibrary());
    EXPECT_EQ(original->getEngineVersion(), kPluginEngineVersion);
    DevHost::Plugin copy(*original);
    original.reset();
    EXPECT_TRUE(isLoaded(path));
    EXPECT_EQ(copy.module(), dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    dlclose(copy.module());  // the reference the line above took
  }
  EXPECT_FALSE(isLoaded(path));

  const DevHost::Plugin none(addPlugin(scratch_, "no_register"));
  const DevHost::Plugin copyOfNone(none);
  EXPECT_FALSE(none.holdsLibrary());
  EXPECT_FALSE(copyOfNone.holdsLibrary());
}

}  // namespace
}  // namespace plugin_test
