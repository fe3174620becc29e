// The protocol wrapper against the test protocol plugin, with a stand-in for the manager's two
// protocol callbacks that binds tables the way the manager does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/protocol_abi.h"
#include "panodrv/comm_prot_wrap.h"
#include "tests/protocol/test_protocol_control.h"

extern "C" void SetProtInt(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release);

namespace {

struct Library {
  void* module = nullptr;
  const TestProtoApi* api = nullptr;
};

Library openLibrary(const char* file) {
  Library lib;
  const std::string path = std::string(TEST_PLUGIN_DIR) + "/" + file;
  lib.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.module == nullptr) ADD_FAILURE() << dlerror();
  if (lib.module != nullptr) {
    auto control = reinterpret_cast<TestProtoControlFn>(dlsym(lib.module, kTestProtoControlEntry));
    if (control != nullptr) lib.api = control();
  }
  return lib;
}

std::vector<std::string> lines(const TestProtoApi* api) {
  std::string text(static_cast<size_t>(api->callLog(nullptr, 0)) + 1, '\0');
  api->callLog(text.data(), static_cast<int32_t>(text.size()));
  std::vector<std::string> out;
  std::istringstream in(text.c_str());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string pointerText(const void* p) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

// What position 19 receives: no plugin exports a name for it, so the test places it there.
int32_t DH_CDECL slot19(ProtocolHandle handle, int32_t a, int32_t b);

// Stands in for the manager: one table per protocol name, bound by the exported names, with the
// uses counted. Each release also notes what the plugin had received by then.
struct FakeManager {
  struct Protocol {
    Library lib;
    ProtocolFunctionTable table{};
    int uses = 0;
    int acquires = 0;
    int releases = 0;
  };
  std::mutex mutex;
  std::map<std::string, Protocol> protocols;
  std::vector<std::string> events;

  static ProtocolFunctionTable* DH_STDCALL acquire(void* context, const char* name) {
    auto* self = static_cast<FakeManager*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->events.push_back(std::string("acquire ") + name);
    auto it = self->protocols.find(name);
    if (it == self->protocols.end()) return nullptr;
    Protocol& p = it->second;
    ++p.acquires;
    ++p.uses;
    return &p.table;
  }

  static void DH_STDCALL release(void* context, const char* name) {
    auto* self = static_cast<FakeManager*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    auto it = self->protocols.find(name);
    std::string event = std::string("release ") + name;
    if (it != self->protocols.end()) {
      ++it->second.releases;
      --it->second.uses;
      const auto log = lines(it->second.lib.api);
      event += " after " + (log.empty() ? std::string("nothing") : log.back());
    }
    self->events.push_back(event);
  }

  void add(const char* name, const char* file, bool withSlot19 = false) {
    Protocol& p = protocols[name];
    p.lib = openLibrary(file);
    ASSERT_NE(p.lib.api, nullptr);
    bindProtocolTable(p.table, [&](const char* entry) { return dlsym(p.lib.module, entry); });
    if (withSlot19) p.table.slots[kSlotUnnamed19] = reinterpret_cast<void*>(&slot19);
  }

  ~FakeManager() {
    for (auto& entry : protocols) {
      if (entry.second.lib.module != nullptr) dlclose(entry.second.lib.module);
    }
  }
};

std::vector<std::string> gSlot19Calls;
int32_t DH_CDECL slot19(ProtocolHandle handle, int32_t a, int32_t b) {
  gSlot19Calls.push_back(pointerText(handle) + " " + std::to_string(a) + " " + std::to_string(b));
  return 77;
}

int32_t DH_STDCALL frameSink(const uint8_t*, int32_t, int32_t, int32_t, void*, int32_t) { return 1; }

class ProtocolWrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gSlot19Calls.clear();
    manager_.add("TestProto", "testproto_full.so", /*withSlot19=*/true);
    manager_.add("Bare", "testproto_bare.so");
    manager_.add("NoCreate", "testproto_nocreate.so");
    SetProtInt(&manager_, &FakeManager::acquire, &FakeManager::release);
    api_ = manager_.protocols["TestProto"].lib.api;
    api_->clearLog();
  }
  void TearDown() override { SetProtInt(nullptr, nullptr, nullptr); }

  std::unique_ptr<CNC_CommProtWrap> create(const char* name, void* userValue = nullptr) {
    return CreateProtocolWrap(0x0100007f, 0, name, "user", "secret", "http://cam/x", 80, 0, &frameSink, 0, userValue);
  }

  FakeManager manager_;
  const TestProtoApi* api_ = nullptr;
};

TEST_F(ProtocolWrapTest, UnknownProtocolBuildsNothingAndReleasesNothing) {
  EXPECT_EQ(create("RTSP"), nullptr);
  EXPECT_EQ(CreateProtocolWrap(0, 0, nullptr, "u", "p", "x", 0, 0, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(manager_.events, (std::vector<std::string>{"acquire RTSP"}));
  EXPECT_TRUE(lines(api_).empty());
}

TEST_F(ProtocolWrapTest, CreatePassesTheTenValuesUnchanged) {
  int camera = 0;
  auto wrap = CreateProtocolWrap(0xc0a80102, 0x11, "TestProto", "admin", "pw", "http://1.2.3.4/mjpg/video.cgi",
                                 65535, 1, &frameSink, 3, &camera);
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->protocolName(), "TestProto");
  EXPECT_EQ(wrap->instance(), api_->instance(1));
  EXPECT_EQ(lines(api_), (std::vector<std::string>{
                             "PCreateProtocol #1 address=c0a80102 options=17 user=admin password=pw "
                             "url=http://1.2.3.4/mjpg/video.cgi port=65535 reserved=1 callback=yes index=3 userValue=" +
                             pointerText(&camera)}));
  auto bare = CreateProtocolWrap(0, 0, "TestProto", nullptr, nullptr, nullptr, 0, 0, nullptr, 0, nullptr);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(lines(api_).back(),
            "PCreateProtocol #2 address=00000000 options=0 user=(null) password=(null) url=(null) port=0 reserved=0 "
            "callback=no index=0 userValue=" + pointerText(nullptr));
}

TEST_F(ProtocolWrapTest, DestructionQuitsTheInstanceThenReleasesOnce) {
  auto wrap = create("TestProto");
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(manager_.protocols["TestProto"].uses, 1);
  wrap.reset();
  EXPECT_EQ(manager_.events, (std::vector<std::string>{"acquire TestProto", "release TestProto after PQuit #1"}));
  const auto log = lines(api_);
  EXPECT_EQ(std::count(log.begin(), log.end(), "PQuit #1"), 1);
  EXPECT_EQ(manager_.protocols["TestProto"].uses, 0);
  EXPECT_EQ(api_->liveInstances(), 0);
}

TEST_F(ProtocolWrapTest, EveryOperationReachesItsEntryWithTheInstanceHandle) {
  auto wrap = create("TestProto");
  ASSERT_NE(wrap, nullptr);
  api_->clearLog();
  int user = 0;
  const std::string u = pointerText(&user);
  struct Case {
    std::function<int64_t()> call;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[&] { return wrap->GetName() != nullptr; }, "PGetName #1"},
      {[&] { return wrap->GetIP(); }, "PGetIP #1"},
      {[&] { return wrap->GetPort(); }, "PGetPort #1"},
      {[&] { return wrap->GetUser() != nullptr; }, "PGetUser #1"},
      {[&] { return wrap->Connect(); }, "PConnect #1"},
      {[&] { return wrap->SetToDisconnect(); }, "PSetToDisconnect #1"},
      {[&] { return wrap->Disconnect(); }, "PDisconnect #1"},
      {[&] { return wrap->ForceKeyFrame(); }, "PForceKeyFrame #1"},
      {[&] { return wrap->IsKeyFrame(reinterpret_cast<const uint8_t*>("ab"), 2, 6); },
       "PIsKeyFrame #1 data=yes length=2 codec=6"},
      {[&] { return wrap->SetVideoClbk(nullptr, &user); }, "PSetVideoClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetAudioClbk(nullptr, &user); }, "PSetAudioClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetDisconnClbk(nullptr, &user); }, "PSetDisconnClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetDomeDataClbk(nullptr, &user); }, "PSetDomeDataClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetAliveClbk(nullptr, &user); }, "PSetAliveClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetAlarmClbk(nullptr, nullptr, &user); },
       "PSetAlarmClbk #1 callback=no state=no user=" + u},
      {[&] { return wrap->SetAuxClbk(nullptr, nullptr, &user); }, "PSetAuxClbk #1 callback=no state=no user=" + u},
      {[&] { return wrap->SetConfigChangedClbk(nullptr, &user); }, "PSetConfigChangedClbk #1 callback=no user=" + u},
      {[&] { return wrap->SetMetaDataClbk(nullptr, &user); }, "PSetMetaDataClbk #1 callback=no user=" + u},
      {[&] { return wrap->IsConnected(); }, "PIsConnected #1"},
      {[&] { return wrap->SendMsg(5, -6); }, "PSendMsg #1 a=5 b=-6"},
      {[&] { return wrap->RequAlarmAuxStat(); }, "PRequAlarmAuxStat #1"},
      {[&] { return wrap->SetAuxValue(7, 8); }, "PSetAuxValue #1 a=7 b=8"},
      {[&] { return wrap->Quit(); }, "PQuit #1"},
  };
  for (const Case& c : cases) {
    api_->clearLog();
    c.call();
    EXPECT_EQ(lines(api_), std::vector<std::string>{c.line});
  }
}

TEST_F(ProtocolWrapTest, MetadataSetterAndPosition19Cross) {
  auto wrap = create("TestProto");
  ASSERT_NE(wrap, nullptr);
  api_->clearLog();
  wrap->SetMetaDataClbk(nullptr, nullptr);
  EXPECT_EQ(lines(api_), (std::vector<std::string>{"PSetMetaDataClbk #1 callback=no user=" + pointerText(nullptr)}));
  EXPECT_TRUE(gSlot19Calls.empty());
  EXPECT_EQ(wrap->Forward19(3, 4), 77);
  EXPECT_EQ(gSlot19Calls, (std::vector<std::string>{pointerText(wrap->instance()) + " 3 4"}));
}

TEST_F(ProtocolWrapTest, ResultsPassThroughUnchanged) {
  auto wrap = create("TestProto");
  ASSERT_NE(wrap, nullptr);
  const std::vector<std::pair<const char*, std::function<int32_t()>>> cases = {
      {"PConnect", [&] { return wrap->Connect(); }},
      {"PDisconnect", [&] { return wrap->Disconnect(); }},
      {"PForceKeyFrame", [&] { return wrap->ForceKeyFrame(); }},
      {"PIsConnected", [&] { return wrap->IsConnected(); }},
      {"PSendMsg", [&] { return wrap->SendMsg(0, 0); }},
      {"PIsKeyFrame", [&] { return wrap->IsKeyFrame(nullptr, 0, 8); }},
      {"PSetVideoClbk", [&] { return wrap->SetVideoClbk(nullptr, nullptr); }},
  };
  for (const auto& c : cases) {
    for (int32_t value : {20, 9, -1, 0}) {
      api_->setResult(c.first, value);
      EXPECT_EQ(c.second(), value) << c.first;
    }
  }
}

TEST_F(ProtocolWrapTest, MissingEntryPointsAnswerCodesInsteadOfCallingNull) {
  auto wrap = create("Bare");
  ASSERT_NE(wrap, nullptr);
  EXPECT_EQ(wrap->GetName(), nullptr);
  EXPECT_EQ(wrap->GetUser(), nullptr);
  EXPECT_EQ(wrap->GetIP(), 0u);
  EXPECT_EQ(wrap->GetPort(), 0);
  EXPECT_EQ(wrap->IsConnected(), 0);
  EXPECT_EQ(wrap->IsKeyFrame(reinterpret_cast<const uint8_t*>("x"), 1, 8), 0);
  const std::vector<std::function<int32_t()>> missing = {
      [&] { return wrap->Connect(); },
      [&] { return wrap->SetToDisconnect(); },
      [&] { return wrap->Disconnect(); },
      [&] { return wrap->ForceKeyFrame(); },
      [&] { return wrap->Quit(); },
      [&] { return wrap->SetVideoClbk(nullptr, nullptr); },
      [&] { return wrap->SetAudioClbk(nullptr, nullptr); },
      [&] { return wrap->SetDisconnClbk(nullptr, nullptr); },
      [&] { return wrap->SetDomeDataClbk(nullptr, nullptr); },
      [&] { return wrap->SetAliveClbk(nullptr, nullptr); },
      [&] { return wrap->SetAlarmClbk(nullptr, nullptr, nullptr); },
      [&] { return wrap->SetAuxClbk(nullptr, nullptr, nullptr); },
      [&] { return wrap->SetConfigChangedClbk(nullptr, nullptr); },
      [&] { return wrap->SetMetaDataClbk(nullptr, nullptr); },
      [&] { return wrap->Forward19(1, 2); },
      [&] { return wrap->SendMsg(1, 2); },
      [&] { return wrap->RequAlarmAuxStat(); },
      [&] { return wrap->SetAuxValue(1, 2); },
  };
  for (size_t i = 0; i < missing.size(); ++i) EXPECT_EQ(missing[i](), kProtocolEntryMissing) << "case " << i;
  // No PQuit to call; the table's use still goes back.
  wrap.reset();
  EXPECT_EQ(manager_.protocols["Bare"].acquires, 1);
  EXPECT_EQ(manager_.protocols["Bare"].releases, 1);
}

TEST_F(ProtocolWrapTest, PluginWithoutCreateGivesNoWrapperAndHandsTheTableBack) {
  EXPECT_EQ(create("NoCreate"), nullptr);
  const auto& noCreate = manager_.protocols["NoCreate"];
  EXPECT_EQ(noCreate.acquires, 1);
  EXPECT_EQ(noCreate.releases, 1);
  // No instance existed, so it received no PQuit either.
  for (const auto& line : lines(noCreate.lib.api)) EXPECT_EQ(line.rfind("PQuit", 0), std::string::npos) << line;
}

// Callbacks handed through the wrapper arrive, with their user values, on the plugin's thread.
struct Received {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::thread::id thread;
};

int32_t DH_STDCALL onFrame(const uint8_t* data, int32_t length, int32_t index, int32_t isMetadata, void* camera,
                           int32_t codec) {
  auto* r = static_cast<Received*>(camera);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->thread = std::this_thread::get_id();
  r->calls.push_back("frame " + std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) + " " +
                     std::to_string(index) + " " + std::to_string(isMetadata) + " " + std::to_string(codec));
  return 0;
}

int32_t DH_STDCALL onAlarm(int32_t id, int32_t add, const char* name, int32_t state, int32_t type, void* camera) {
  auto* r = static_cast<Received*>(camera);
  std::lock_guard<std::mutex> lock(r->mutex);
  r->calls.push_back("alarm " + std::to_string(id) + " " + std::to_string(add) + " " + name + " " +
                     std::to_string(state) + " " + std::to_string(type));
  return 1;
}

TEST_F(ProtocolWrapTest, CallbacksArriveOnThePluginThreadWithTheirUserValues) {
  Received received;
  auto wrap = CreateProtocolWrap(0, 0, "TestProto", "u", "p", "x", 80, 0, &onFrame, 2, &received);
  ASSERT_NE(wrap, nullptr);
  ASSERT_EQ(wrap->SetAlarmClbk(&onAlarm, nullptr, &received), 0);
  const char jpeg[] = "JPEG";
  TestProtoDelivery frame;
  frame.kind = kTestDeliverFrame;
  frame.data = reinterpret_cast<const uint8_t*>(jpeg);
  frame.length = 4;
  frame.ints[0] = 0;
  frame.ints[1] = 8;
  frame.count = 2;
  TestProtoDelivery alarm;
  alarm.kind = kTestDeliverAlarm;
  alarm.ints[0] = 3;
  alarm.ints[1] = 1;
  alarm.text = "door";
  alarm.ints[2] = 1;
  alarm.ints[3] = 2;
  ASSERT_EQ(api_->deliver(wrap->instance(), &frame), 0);
  ASSERT_EQ(api_->deliver(wrap->instance(), &alarm), 0);
  ASSERT_EQ(api_->waitIdle(wrap->instance(), 5000), 0);
  int32_t results[8] = {};
  ASSERT_EQ(api_->callbackResults(wrap->instance(), results, 8), 3);
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[2], 1);
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.calls, (std::vector<std::string>{"frame JPEG 2 0 8", "frame JPEG 2 0 8", "alarm 3 1 door 1 2"}));
  EXPECT_NE(received.thread, std::this_thread::get_id());
}

}  // namespace

namespace {

// Every kind of delivery the test plugin offers, through the setters of the wrapper, with each
// argument in its place.
std::vector<std::string> gDelivered;
std::mutex gDeliveredMutex;
void note(std::string line) {
  std::lock_guard<std::mutex> lock(gDeliveredMutex);
  gDelivered.push_back(std::move(line));
}
std::string str(const uint8_t* data, int32_t length) {
  return data != nullptr ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length)) : "(null)";
}
std::string u(void* p) { return p == &gDelivered ? "cam" : "?"; }

int32_t DH_STDCALL video(const uint8_t* d, int32_t n, int32_t a3, uint32_t lo, uint32_t hi, int32_t a6,
                         VideoFrameInfo* info, int32_t index, void* cam) {
  note("video " + str(d, n) + " " + std::to_string(a3) + " " + std::to_string(lo) + " " + std::to_string(hi) + " " +
       std::to_string(a6) + " key=" + std::to_string(info->keyFrame) + " codec=" + std::to_string(info->codec) +
       " " + std::to_string(info->width) + "x" + std::to_string(info->height) + " " + std::to_string(index) + " " +
       u(cam));
  return 1;
}
int32_t DH_STDCALL audio(const uint8_t* d, int32_t n, int32_t a3, int32_t a4, int32_t a5, int32_t type, int32_t value,
                         int32_t flag, const uint8_t* extra, int32_t extraLength, void* cam) {
  note("audio " + str(d, n) + " " + std::to_string(a3) + " " + std::to_string(a4) + " " + std::to_string(a5) + " " +
       std::to_string(type) + " " + std::to_string(value) + " " + std::to_string(flag) + " " +
       str(extra, extraLength) + " " + u(cam));
  return 1;
}
int32_t DH_STDCALL alarmState(int32_t state, int32_t id, int32_t a3, int32_t a4, int32_t a5, void* cam) {
  note("alarmState " + std::to_string(state) + " " + std::to_string(id) + " " + std::to_string(a3) + " " +
       std::to_string(a4) + " " + std::to_string(a5) + " " + u(cam));
  return 1;
}
int32_t DH_STDCALL aux(int32_t id, int32_t add, const char* name, int32_t state, void* cam) {
  note("aux " + std::to_string(id) + " " + std::to_string(add) + " " + name + " " + std::to_string(state) + " " +
       u(cam));
  return 1;
}
int32_t DH_STDCALL auxState(int32_t state, int32_t id, void* cam) {
  note("auxState " + std::to_string(state) + " " + std::to_string(id) + " " + u(cam));
  return 1;
}
int32_t DH_STDCALL dome(intptr_t value, void* cam) {
  note("dome " + std::to_string(value) + " " + u(cam));
  return 1;
}
int32_t DH_STDCALL alive(intptr_t value) {
  note("alive " + std::to_string(value));
  return 1;
}
int32_t DH_STDCALL metadata(const uint8_t* d, int32_t n, uint32_t lo, uint32_t hi, int32_t a5, int32_t a6, void* cam) {
  note("metadata " + str(d, n) + " " + std::to_string(lo) + " " + std::to_string(hi) + " " + std::to_string(a5) +
       " " + std::to_string(a6) + " " + u(cam));
  return 7;
}
int32_t DH_STDCALL config(void* cam, const char* text) {
  note("config " + u(cam) + " " + text);
  return 1;
}

TEST_F(ProtocolWrapTest, EveryDeliveryKindArrivesWithItsArgumentsInPlace) {
  gDelivered.clear();
  void* cam = &gDelivered;
  auto wrap = create("TestProto");
  ASSERT_NE(wrap, nullptr);
  ASSERT_EQ(wrap->SetVideoClbk(&video, cam), 0);
  ASSERT_EQ(wrap->SetAudioClbk(&audio, cam), 0);
  ASSERT_EQ(wrap->SetAlarmClbk(nullptr, &alarmState, cam), 0);
  ASSERT_EQ(wrap->SetAuxClbk(&aux, &auxState, cam), 0);
  ASSERT_EQ(wrap->SetDomeDataClbk(&dome, cam), 0);
  ASSERT_EQ(wrap->SetAliveClbk(&alive, cam), 0);
  ASSERT_EQ(wrap->SetMetaDataClbk(&metadata, cam), 0);
  ASSERT_EQ(wrap->SetConfigChangedClbk(&config, cam), 0);

  const uint8_t bytes[] = {'d', 'a', 't', 'a'};
  const uint8_t extra[] = {'x', 'y'};
  auto make = [&](int32_t kind, std::initializer_list<int32_t> ints) {
    TestProtoDelivery d;
    d.kind = kind;
    d.data = bytes;
    d.length = 4;
    int i = 0;
    for (int32_t v : ints) d.ints[i++] = v;
    return d;
  };
  std::vector<TestProtoDelivery> deliveries = {
      make(kTestDeliverVideo, {3, 100, 200, 6}),
      make(kTestDeliverAudio, {3, 4, 5, 64, 7, 1}),
      make(kTestDeliverAlarmState, {1, 2, 3, 4, 5}),
      make(kTestDeliverAux, {4, 1, 0}),
      make(kTestDeliverAuxState, {1, 4}),
      make(kTestDeliverDomeData, {42}),
      make(kTestDeliverAlive, {9}),
      make(kTestDeliverMetadata, {10, 11, 12, 13}),
      make(kTestDeliverConfigChanged, {}),
      make(kTestDeliverAlarm, {1, 1, 0, 0}),  // no alarm description callback registered
  };
  deliveries[0].record.width = 1920;
  deliveries[0].record.height = 1080;
  deliveries[0].record.codec = 6;
  deliveries[1].extra = extra;
  deliveries[1].extraLength = 2;
  deliveries[3].text = "relay";
  deliveries[8].text = "<cfg/>";
  for (const auto& d : deliveries) ASSERT_EQ(api_->deliver(wrap->instance(), &d), 0);
  ASSERT_EQ(api_->waitIdle(wrap->instance(), 5000), 0);
  EXPECT_EQ(gDelivered, (std::vector<std::string>{
                            "video data 3 100 200 6 key=-1 codec=6 1920x1080 0 cam",
                            "audio data 3 4 5 64 7 1 xy cam",
                            "alarmState 1 2 3 4 5 cam",
                            "aux 4 1 relay 0 cam",
                            "auxState 1 4 cam",
                            "dome 42 cam",
                            "alive 9",
                            "metadata data 10 11 12 13 cam",
                            "config cam <cfg/>",
                        }));
  int32_t results[16] = {};
  ASSERT_EQ(api_->callbackResults(wrap->instance(), results, 16), 10);
  EXPECT_EQ(results[7], 7) << "what the metadata callback answered";
  EXPECT_EQ(results[9], kTestNoCallback);
}

}  // namespace
