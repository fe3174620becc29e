// Camera models through the manager: listing, lookup, creation, use counts that keep a plugin
// loaded while its cameras exist, and creation racing against unloading.
#include <dlfcn.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "devhost/network_camera.h"
#include "devhost/camera_function_table.h"
#include "devhost/plugin_man.h"
#include "tests/camera_adapter/test_camera_library.h"

namespace {

using DevHost::PluginMan;
using testcam::pluginPath;
using testcam::word;

bool isLoaded(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

void quit(INetworkCamera* camera) {
  camera->Quit();
  delete camera;
}

class CameraStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { manager_ = PluginMan::get_instance(); }
  void TearDown() override { PluginMan::free_instance(); }

  std::string load(const std::string& variant) {
    const std::string path = pluginPath(variant);
    EXPECT_TRUE(manager_->loadPlugin(path.c_str(), kLoadCameraPlugins)) << path;
    return path;
  }

  std::vector<CDeviceDescr> listed(const char* filter) {
    std::vector<CDeviceDescr> out;
    manager_->cameraStore().enumCameraModels(out, filter);
    return out;
  }

  INetworkCamera* create(const char* model, unsigned id = 1) {
    return manager_->NDeviceCreate(id, "TestVendor", model, "user", "pw", 80, "127.0.0.1");
  }

  PluginMan* manager_ = nullptr;
};

TEST_F(CameraStoreTest, EnumDevCountsWithoutWritingAndCopiesEveryModelInRegistrationOrder) {
  load("camera_full");
  EXPECT_EQ(manager_->EnumDev(nullptr), 2u);
  CDeviceDescr models[3] = {};
  models[2].vendor = "untouched";
  ASSERT_EQ(manager_->EnumDev(models), 2u);
  EXPECT_STREQ(models[0].vendor, "TestVendor");
  EXPECT_STREQ(models[0].model, "Model-A");
  EXPECT_STREQ(models[1].model, "Model-B");
  EXPECT_EQ(std::string(static_cast<const char*>(models[1].xmlDesc), static_cast<size_t>(models[1].xmlSize)),
            "<model index=\"1\"/>");
  EXPECT_STREQ(models[2].vendor, "untouched");
  // The listed texts are the model entries' own.
  EXPECT_EQ(models[0].vendor, manager_->cameraStore().GetCameraRef("TestVendor", "Model-A")->vendor);
}

TEST_F(CameraStoreTest, ListingFilterIgnoresCaseWhileLookupDoesNot) {
  load("camera_full");
  const std::string longFilter = "TestVendor" + std::string(140, 'z');
  struct Case {
    const char* filter;
    size_t count;
  };
  for (const Case& c : {Case{nullptr, 2}, Case{"TestVendor", 2}, Case{"testvendor", 2}, Case{"TESTVENDOR", 2},
                        Case{"", 0}, Case{"TestVendo", 0}, Case{"TestVendorX", 0}, Case{longFilter.c_str(), 0}}) {
    SCOPED_TRACE(c.filter != nullptr ? c.filter : "(null)");
    EXPECT_EQ(listed(c.filter).size(), c.count);
  }
  EXPECT_TRUE(manager_->IsDeviceSupported("TestVendor", "Model-A"));
  EXPECT_FALSE(manager_->IsDeviceSupported("testvendor", "Model-A"));
  EXPECT_FALSE(manager_->IsDeviceSupported("TestVendor", "model-a"));
  EXPECT_FALSE(manager_->IsDeviceSupported("TestVendor", "Model-C"));
  EXPECT_FALSE(manager_->IsDeviceSupported(nullptr, "Model-A"));
  EXPECT_EQ(manager_->NDeviceCreate(1, "testvendor", "Model-A", "u", "p", 80, "a"), nullptr);
}

TEST_F(CameraStoreTest, FirstRegistrationWinsWhenTwoPluginsOfferTheSameModel) {
  load("camera_full");
  load("camera_twin");
  EXPECT_EQ(manager_->EnumDev(nullptr), 4u);
  testcam::Library first("camera_full");
  testcam::Library twin("camera_twin");
  EXPECT_EQ(manager_->cameraStore().GetCameraRef("TestVendor", "Model-B")->module, first.module());

  INetworkCamera* camera = create("Model-B", 42);
  ASSERT_NE(camera, nullptr);
  ASSERT_EQ(first.calls().size(), 1u);
  EXPECT_EQ(first.calls()[0].name, "createDevice_1");
  EXPECT_TRUE(twin.calls().empty());
  quit(camera);
}

TEST_F(CameraStoreTest, CreationPassesTheFactoryArgumentsInOrder) {
  load("camera_full");
  testcam::Library lib("camera_full");
  const char* user = "admin";
  const char* password = "secret";
  const char* address = "192.0.2.7";
  INetworkCamera* camera = manager_->NDeviceCreate(10042, "TestVendor", "Model-A", user, password, 8080, address);
  ASSERT_NE(camera, nullptr);
  const auto calls = lib.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "createDevice_0");
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{10042, word(user), word(password), 8080, word(address)}));
  EXPECT_STREQ(camera->GetDeviceModel(), "Model-A");
  quit(camera);
}

TEST_F(CameraStoreTest, ModelWithoutItsNameEntryPointIsNotRegistered) {
  load("camera_no_model1");
  EXPECT_EQ(manager_->EnumDev(nullptr), 1u);
  EXPECT_TRUE(manager_->IsDeviceSupported("TestVendor", "Model-A"));
  EXPECT_FALSE(manager_->IsDeviceSupported("TestVendor", "Model-B"));
}

TEST_F(CameraStoreTest, ModelsOfAPluginLackingACameraEntryPointStayListedButCreateNothing) {
  const std::string path = load("camera_no_errorlog");
  EXPECT_EQ(manager_->EnumDev(nullptr), 2u);
  for (const char* model : {"Model-A", "Model-B"}) {
    EXPECT_TRUE(manager_->IsDeviceSupported("TestVendor", model));
    EXPECT_EQ(create(model), nullptr) << model;
    EXPECT_EQ(manager_->cameraStore().GetCameraRef("TestVendor", model)->usersNow(), 0);
  }
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
}

TEST_F(CameraStoreTest, ModelWithoutItsNumberedFactoryCreatesNothingWhileTheOtherDoes) {
  load("camera_no_create1");
  EXPECT_EQ(create("Model-B"), nullptr);
  INetworkCamera* camera = create("Model-A");
  ASSERT_NE(camera, nullptr);
  quit(camera);
}

TEST_F(CameraStoreTest, CamerasKeepTheirPluginLoadedUntilTheLastIsQuit) {
  const std::string path = load("camera_full");
  DevHost::CameraRef* model = manager_->cameraStore().GetCameraRef("TestVendor", "Model-A");
  INetworkCamera* first = create("Model-A");
  INetworkCamera* second = create("Model-A");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(model->usersNow(), 2);

  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  quit(first);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  EXPECT_TRUE(manager_->IsDeviceSupported("TestVendor", "Model-A"));
  quit(second);
  EXPECT_EQ(model->functionTable, nullptr);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
  EXPECT_EQ(manager_->EnumDev(nullptr), 0u);
}

// One library reached by two path texts: each text's models are its own, and a camera holds the
// text it was made from only.
TEST_F(CameraStoreTest, EachPathTextOfOneLibraryHasModelsOfItsOwn) {
  const std::string path = load("camera_full");
  const std::string other = std::string(TEST_PLUGIN_DIR) + "/camera_full/./testcam.so";
  INetworkCamera* camera = create("Model-A");
  ASSERT_NE(camera, nullptr);

  // Refused by the flags while the first text's camera lives: its models go again.
  EXPECT_FALSE(manager_->loadPlugin(other.c_str(), kLoadProtocolPlugins));
  EXPECT_EQ(manager_->EnumDev(nullptr), 2u);
  ASSERT_TRUE(manager_->loadPlugin(other.c_str(), kLoadCameraPlugins));
  EXPECT_EQ(manager_->EnumDev(nullptr), 4u);
  EXPECT_EQ(manager_->unLoadPlugin(other.c_str()), 1);
  EXPECT_EQ(manager_->EnumDev(nullptr), 2u);
  INetVideoEnc* enc = camera;
  enc->GetWidth(0);  // plugin code, still mapped

  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  quit(camera);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
}

TEST_F(CameraStoreTest, CameraDestroyedWithoutQuitKeepsThePluginLoaded) {
  const std::string path = load("camera_full");
  INetworkCamera* camera = create("Model-B");
  ASSERT_NE(camera, nullptr);
  delete camera;
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 0);
  EXPECT_TRUE(isLoaded(path));
  // Undo the lost camera by hand so the manager can tear down cleanly.
  testcam::Library("camera_full").dropDevices();
  manager_->cameraStore().GetCameraRef("TestVendor", "Model-B")->releaseFunctionTable();
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
}

TEST_F(CameraStoreTest, ThrowingFactoryYieldsNullAndGivesTheTableBack) {
  const std::string path = load("camera_full");
  {
    testcam::Library lib("camera_full");
    lib.setResult("createDevice_0", -1);
    EXPECT_EQ(create("Model-A"), nullptr);
    EXPECT_EQ(manager_->cameraStore().GetCameraRef("TestVendor", "Model-A")->usersNow(), 0);
    EXPECT_EQ(manager_->cameraStore().GetCameraRef("TestVendor", "Model-A")->functionTable, nullptr);

    // A null device handle still makes a camera object.
    lib.setResult("createDevice_0", 0);
    INetworkCamera* camera = create("Model-A");
    ASSERT_NE(camera, nullptr);
    INetVideoEnc* enc = camera;
    EXPECT_EQ(enc->Connect(0), 1);
    quit(camera);
    lib.reset();
  }
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
}

// Creation held between finding the model and acquiring its table while another thread unloads
// the plugin: the unload must wait and then be refused, never free the model under creation.
struct HeldCreation {
  std::mutex mutex;
  std::condition_variable changed;
  bool lookedUp = false;
  bool unloadReturned = false;
};
HeldCreation* g_held = nullptr;

void holdAfterLookup() {
  std::unique_lock<std::mutex> lock(g_held->mutex);
  g_held->lookedUp = true;
  g_held->changed.notify_all();
  // The unload cannot finish while creation is exclusive of it; a short wait shows it does not.
  g_held->changed.wait_for(lock, std::chrono::milliseconds(100), [] { return g_held->unloadReturned; });
}

TEST_F(CameraStoreTest, UnloadDuringCreationWaitsAndIsRefused) {
  const std::string path = load("camera_full");
  HeldCreation held;
  g_held = &held;
  DevHost::CameraStore::afterLookupForTests = holdAfterLookup;
  INetworkCamera* camera = nullptr;
  std::thread creator([&] { camera = create("Model-A"); });
  unsigned short unloaded = 2;
  std::thread unloader([&] {
    {
      std::unique_lock<std::mutex> lock(held.mutex);
      held.changed.wait(lock, [&] { return held.lookedUp; });
    }
    unloaded = manager_->unLoadPlugin(path.c_str());
    std::lock_guard<std::mutex> lock(held.mutex);
    held.unloadReturned = true;
    held.changed.notify_all();
  });
  creator.join();
  unloader.join();
  DevHost::CameraStore::afterLookupForTests = nullptr;
  g_held = nullptr;

  EXPECT_EQ(unloaded, 0);
  ASSERT_NE(camera, nullptr);
  EXPECT_STREQ(camera->GetDeviceModel(), "Model-A");
  quit(camera);
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
}

// Runs inside the registration of the plugin below, once its model 0 is registered, as a host
// thread creating a camera at that moment would.
PluginMan* g_registeringManager = nullptr;
INetworkCamera* g_cameraMadeDuringRegistration = nullptr;
void createModelADuringRegistration(int32_t setProtIntCall) {
  if (setProtIntCall != 1) return;
  g_cameraMadeDuringRegistration =
      g_registeringManager->NDeviceCreate(1, "TestVendor", "Model-A", "user", "pw", 80, "127.0.0.1");
}

// The load flags refuse a camera plugin whose model got a camera during registration: its models
// cannot be taken back, so the library must stay loaded under that camera.
TEST_F(CameraStoreTest, PluginRefusedByTheFlagsStaysLoadedUnderACameraMadeMeanwhile) {
  // A copy of its own: this library stays loaded for the rest of the process.
  char folder[] = "/tmp/devhost-refused-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string copy = std::string(folder) + "/testcam.so";
  std::filesystem::copy_file(pluginPath("camera_full"), copy);
  void* own = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(own, nullptr);
  auto setHook = reinterpret_cast<TestCamSetRegistrationHookFn>(::dlsym(own, "TestCamSetRegistrationHook"));
  g_registeringManager = manager_;
  setHook(createModelADuringRegistration);

  EXPECT_FALSE(manager_->loadPlugin(copy.c_str(), kLoadProtocolPlugins));
  setHook(nullptr);
  ::dlclose(own);
  std::filesystem::remove_all(folder);
  INetworkCamera* camera = g_cameraMadeDuringRegistration;
  g_cameraMadeDuringRegistration = nullptr;
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(manager_->loadedPluginTypes().empty());
  ASSERT_TRUE(isLoaded(copy));  // else the camera's code is gone
  INetVideoEnc* enc = camera;
  enc->GetWidth(0);
  quit(camera);
}

// A camera destroyed without Quit leaves its device, and whatever threads it runs, in the plugin:
// tearing the manager down must not unload that plugin under them.
TEST_F(CameraStoreTest, TeardownKeepsAPluginLoadedUnderACameraDestroyedWithoutQuit) {
  // A copy of its own: this library stays loaded for the rest of the process.
  char folder[] = "/tmp/devhost-abandoned-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string copy = std::string(folder) + "/testcam.so";
  std::filesystem::copy_file(pluginPath("camera_full"), copy);
  ASSERT_TRUE(manager_->loadPlugin(copy.c_str(), kLoadCameraPlugins));
  INetworkCamera* camera = create("Model-A");
  ASSERT_NE(camera, nullptr);
  delete camera;
  CameraFunctionTable* abandoned = manager_->cameraStore().GetCameraRef("TestVendor", "Model-A")->functionTable;

  PluginMan::free_instance();
  manager_ = PluginMan::get_instance();
  std::filesystem::remove_all(folder);
  ASSERT_TRUE(isLoaded(copy));
  // What the lost camera held, given back by hand.
  delete abandoned;
  void* own = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_NOLOAD);
  reinterpret_cast<TestCamDropDevicesFn>(::dlsym(own, "TestCamDropDevices"))();
  ::dlclose(own);
}

// Many threads create and quit cameras while others unload and reload the plugin. Creation and
// removal are exclusive: no camera is ever made from an entry or table of a library that is
// being or has been unloaded (the sanitizer build turns any such use into a failure), and no use
// count is lost (the final unload succeeds and frees the library).
TEST_F(CameraStoreTest, CreatingWhileUnloadingNeverUsesAnUnloadedPluginNorLosesAUseCount) {
  const std::string path = load("camera_full");
  constexpr int kCreators = 2;
  constexpr int kUnloaders = 2;
  constexpr int kUnloadsEach = 25;        // successful unload-and-reload cycles per unloader
  constexpr int kAttemptsEach = 200000;   // bound on the tries, should cameras hold it for long
  std::atomic<int> unloadersDone{0};
  std::atomic<int> created{0};
  std::atomic<int> refusedUnloads{0};
  std::atomic<int> unloads{0};
  std::atomic<int> wrongAnswers{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < kCreators; ++t) {
    threads.emplace_back([&, t] {
      for (unsigned i = 0; unloadersDone.load() < kUnloaders; ++i) {
        INetworkCamera* camera = create(t % 2 == 0 ? "Model-A" : "Model-B", i);
        if (camera == nullptr) continue;
        ++created;
        INetVideoEnc* enc = camera;
        enc->GetWidth(0);  // reaches plugin code: must still be mapped
        if (std::strcmp(camera->GetDeviceVendor(), "TestVendor") != 0) ++wrongAnswers;
        quit(camera);
        // Leave moments with no camera alive, so that unloading gets through now and then.
        std::this_thread::yield();
      }
    });
  }
  for (int t = 0; t < kUnloaders; ++t) {
    threads.emplace_back([&] {
      int done = 0;
      for (int attempt = 0; done < kUnloadsEach && attempt < kAttemptsEach; ++attempt) {
        if (manager_->unLoadPlugin(path.c_str()) == 1) {
          ++done;
          ++unloads;
          manager_->loadPlugin(path.c_str(), kLoadCameraPlugins);
        } else {
          ++refusedUnloads;
        }
        std::this_thread::yield();
      }
      ++unloadersDone;
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(wrongAnswers.load(), 0);
  EXPECT_GT(created.load(), 0);
  EXPECT_GT(unloads.load(), 0);
  // Every camera was quit: nothing holds the plugin any more.
  EXPECT_EQ(manager_->unLoadPlugin(path.c_str()), 1);
  EXPECT_FALSE(isLoaded(path));
  RecordProperty("created", created.load());
  RecordProperty("unloads", unloads.load());
  RecordProperty("refusedUnloads", refusedUnloads.load());
}

}  // namespace
