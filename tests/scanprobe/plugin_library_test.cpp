// scanprobe.so as the manager loads it: registration, its name, a search end to end against the
// simulator with the table carried in the library, and unloading with its I/O thread running.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "common/discovery_abi.h"
#include "test_support.h"
#include "tqlx_datagram.h"
#include "tqlxsim/simulator.h"

using namespace scanprobe_test;
using namespace std::chrono_literals;
using tqlxsim::Bytes;
using tqlxsim::DatagramBuilder;
using tqlxsim::Simulator;

namespace {

struct Library {
  explicit Library(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
  template <typename Fn>
  Fn get(const char* name) const {
    return reinterpret_cast<Fn>(dlsym(handle, name));
  }
  void* handle;
};

}  // namespace

TEST(PluginLibrary, RegistersAndNamesItself) {
  for (const char* path : {SCANPROBE_PLUGIN, SCANPROBE_WITHOUT_MODELS}) {
    Library lib(path);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    EXPECT_EQ(lib.get<GetEngineVersionFn>("getEngineVersion")(), 8);
    uint8_t type = 0, count = 0;
    lib.get<RegisterPluginFn>("registerPlugin")(&type, &count);
    EXPECT_EQ(type, 30) << path;
    EXPECT_EQ(count, 1) << path;
    char name[64];
    std::memset(name, 0x55, sizeof name);
    lib.get<GetDiscNameFn>("GetDiscName")(name, sizeof name);
    EXPECT_EQ(std::memcmp(name, "TQLX", 5), 0);
    EXPECT_EQ(static_cast<unsigned char>(name[5]), 0x55) << "exactly five bytes written";
    EXPECT_EQ(lib.get<void*>("DRelease") != nullptr, true);
  }
}

TEST(PluginLibrary, WithoutTheModelTableSearchesAndIdentityDoNothing) {
  Library lib(SCANPROBE_WITHOUT_MODELS);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  uint8_t type, count;
  lib.get<RegisterPluginFn>("registerPlugin")(&type, &count);
  Recorder recorder;
  const uint32_t local = loopbackAddress(31);
  lib.get<DFindFn>("DFind")(nullptr, nullptr, &Recorder::recordCallback, &recorder, 0, &local, 1);
  DeviceDesc desc;
  initDeviceDesc(desc);
  EXPECT_EQ(lib.get<DIdentityResponseServiceFn>("DIdentityResponseService")(&desc, &local, 1, 1), 0);
  EXPECT_FALSE(recorder.waitFor(1, 50ms));
}

TEST(PluginLibrary, SearchEndToEndThenUnloadWithTheThreadRunning) {
  SCANPROBE_REQUIRE_ISOLATION();
  const uint32_t local = loopbackAddress(32);
  Simulator::Options options;
  options.onlyFrom = local;
  const Bytes iface = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC, 0, 0, 10, 1, 1, 7, 255, 255, 255, 0, 10, 1, 1, 1};
  Simulator sim(options, DatagramBuilder().tlv(2, iface).tlv(3, {6, 0, 7, 0}).text(4097, "Yard", 8).build());
  ASSERT_TRUE(sim.start()) << sim.error();

  Recorder recorder;
  {
    Library lib(SCANPROBE_PLUGIN);
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    uint8_t type, count;
    lib.get<RegisterPluginFn>("registerPlugin")(&type, &count);
    lib.get<DFindFn>("DFind")("ignored", "ignored", &Recorder::recordCallback, &recorder, 7, &local, 1);
    ASSERT_TRUE(recorder.waitFor(2));
    const Report r = recorder.reports()[0];
    EXPECT_EQ(r.localAddress, local);
    EXPECT_STREQ(r.desc.DeviceName, "Yard");
    EXPECT_STREQ(r.desc.VendorName, "Brisvale");
    EXPECT_STREQ(r.desc.DiscoveryProtocol, "TQLX");
    EXPECT_EQ(+r.desc.DeviceClass, 3);  // NVR/VMS in the shipped table
    EXPECT_EQ(+r.desc.CanSendFw, 1);
    EXPECT_EQ(+r.desc.canSetMAC, 1);

    // Identity response on a second address, then unloading without DRelease: the library's
    // own teardown joins the I/O thread before its code goes away.
    const uint32_t other = loopbackAddress(33);
    DeviceDesc identity;
    initDeviceDesc(identity);
    identity.ifaceCount = 1;
    std::strcpy(identity.ifaces[0].addrs[0].IP, scanprobe::dotted(other).c_str());
    EXPECT_EQ(lib.get<DIdentityResponseServiceFn>("DIdentityResponseService")(&identity, &other, 1, 1), 0);
    EXPECT_EQ(lib.get<DIdentityResponseServiceFn>("DIdentityResponseService")(&identity, &other, 0, 1), 0);
  }
  // The library is gone; a late answer must find nothing of it running.
  ASSERT_TRUE(sim.sendTo(Bytes(DatagramBuilder().tlv(1, {'x', 0, 0, 0}).build()), local, 49444));
  std::this_thread::sleep_for(50ms);
  const std::size_t reports = recorder.reports().size();

  // Loaded again: DRelease ends everything, and later searches are refused quietly.
  Library lib(SCANPROBE_PLUGIN);
  ASSERT_NE(lib.handle, nullptr) << dlerror();
  uint8_t type, count;
  lib.get<RegisterPluginFn>("registerPlugin")(&type, &count);
  lib.get<DReleaseFn>("DRelease")();
  lib.get<DFindFn>("DFind")(nullptr, nullptr, &Recorder::recordCallback, &recorder, 0, &local, 1);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(recorder.reports().size(), reports);
  EXPECT_EQ(lib.get<DSendBlinkFn>("DSendBlink")("00:11:22:33:44:55", &local, 0), 1);
}
