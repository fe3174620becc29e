// What protocol objects deliver, as the host's callbacks receive it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "alloc_counter.h"
#include "fake_protocol.h"
#include "host_recorder.h"
#include "panodrv/network_camera.h"

namespace {

int contextTag;  // stands for the host's camera object
void* const kContext = &contextTag;

const uint8_t kIdr[] = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84};
const uint8_t kSlice[] = {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A};

struct MetadataCamera : CNetworkCamera {
  MetadataCamera() : CNetworkCamera(1, nullptr, nullptr, 0, "127.0.0.1") {}
  int32_t HandleMetadata(const uint8_t* data, int32_t length, uint32_t timeLow, uint32_t timeHigh, int32_t a5,
                         int32_t kind) override {
    blocks.push_back({data, length, uint64_t{timeHigh} << 32 | timeLow, a5, kind});
    return 42;
  }
  struct Block {
    const uint8_t* data;
    int32_t length;
    uint64_t time;
    int32_t a5, kind;
  };
  std::vector<Block> blocks;
};

class Delivery : public ::testing::Test {
 protected:
  void SetUp() override {
    host.registerOn(camera, kContext);
    camera.SetCodec(6, 1);
    camera.SetResolution("1280x720", 1);
  }
  int32_t streamData(const uint8_t* data, int32_t length, uint32_t index, int32_t isMetadata = 0, int32_t codec = 0) {
    return CNetworkCamera::OnStreamData(data, length, index, isMetadata, &camera, codec);
  }
  MetadataCamera camera;
  HostRecorder host;
};

TEST_F(Delivery, StreamDataCompletesTheFrameRecord) {
  EXPECT_EQ(streamData(kIdr, sizeof kIdr, 1), 1);
  EXPECT_EQ(streamData(kSlice, sizeof kSlice, 1), 1);
  ASSERT_EQ(host.frames.size(), 2u);
  const HostRecorder::Frame& frame = host.frames[0];
  EXPECT_EQ(frame.context, kContext);
  EXPECT_EQ(frame.data, kIdr);  // the host gets the protocol's bytes, not a copy
  EXPECT_EQ(frame.length, int32_t(sizeof kIdr));
  EXPECT_EQ(frame.a3, 0);
  EXPECT_NE(frame.time, 0u);
  EXPECT_EQ(frame.streamIndex, 1);
  EXPECT_EQ(frame.info.codec, 6);
  EXPECT_EQ(frame.info.width, 1280);
  EXPECT_EQ(frame.info.height, 720);
  EXPECT_EQ(frame.info.keyFrame, 1);
  EXPECT_EQ(frame.info.extWidth, 0);
  EXPECT_EQ(host.frames[1].info.keyFrame, 0);
  EXPECT_TRUE(camera.blocks.empty());
}

TEST_F(Delivery, ProfileDependentStreamTakesTheDeliveredCodec) {
  camera.SetCodec(100, 2);
  streamData(kIdr, sizeof kIdr, 2, 0, 6);
  streamData(kIdr, sizeof kIdr, 2, 0, 4);
  ASSERT_EQ(host.frames.size(), 2u);
  EXPECT_EQ(host.frames[0].info.codec, 6);
  EXPECT_EQ(host.frames[0].info.keyFrame, 1);
  EXPECT_EQ(host.frames[1].info.codec, 4);
  EXPECT_EQ(host.frames[1].info.keyFrame, 0);
}

TEST_F(Delivery, StreamDataDrops) {
  EXPECT_EQ(streamData(kIdr, sizeof kIdr, 4), 0);
  EXPECT_EQ(streamData(nullptr, 10, 0), 0);
  EXPECT_EQ(streamData(kIdr, 0, 0), 0);
  EXPECT_EQ(streamData(kIdr, -5, 0), 0);
  EXPECT_EQ(CNetworkCamera::OnStreamData(kIdr, sizeof kIdr, 0, 0, nullptr, 0), 0);
  camera.Quit();
  EXPECT_EQ(streamData(kIdr, sizeof kIdr, 0, 1), 0);
  EXPECT_TRUE(host.frames.empty());
  EXPECT_TRUE(camera.blocks.empty());
}

TEST_F(Delivery, StreamDataWithoutVideoCallbackAnswersOne) {
  camera.SetVideoClbk(nullptr, nullptr, nullptr);
  EXPECT_EQ(streamData(kIdr, sizeof kIdr, 0), 1);
  EXPECT_TRUE(host.frames.empty());
}

TEST_F(Delivery, MetadataStreamDataGoesToHandleMetadataAndOn) {
  EXPECT_EQ(streamData(kIdr, sizeof kIdr, 1, 0x101), 1);
  ASSERT_EQ(camera.blocks.size(), 1u);
  EXPECT_EQ(camera.blocks[0].data, kIdr);
  EXPECT_NE(camera.blocks[0].time, 0u);
  EXPECT_EQ(camera.blocks[0].kind, 0);
  EXPECT_EQ(host.frames.size(), 1u);
  // Only the low byte marks metadata.
  streamData(kIdr, sizeof kIdr, 1, 0x100);
  EXPECT_EQ(camera.blocks.size(), 1u);
}

TEST_F(Delivery, ProtocolVideoFillsWhatTheProtocolLeftOpen) {
  struct Case {
    const char* name;
    VideoFrameInfo given;
    int32_t codec, width, height, keyFrame;
    uint16_t extWidth, extHeight;
  };
  auto info = [](int32_t keyFrame, int32_t codec, int32_t width, int32_t height, uint16_t extW = 0, uint16_t extH = 0) {
    VideoFrameInfo i = freshVideoFrameInfo();
    i.keyFrame = keyFrame;
    i.codec = codec;
    i.width = width;
    i.height = height;
    i.extWidth = extW;
    i.extHeight = extH;
    return i;
  };
  const Case cases[] = {
      {"all from the stream record", info(-1, 0, 0, 0), 6, 1280, 720, 1, 0, 0},
      {"protocol values kept", info(0, 8, 640, 480), 8, 640, 480, 0, 0, 0},
      {"full hd gets the ext size", info(-1, 6, 1920, 1080), 6, 1920, 1080, 1, 1920, 1080},
      {"ext size given is kept", info(-1, 6, 1920, 1080, 5, 0), 6, 1920, 1080, 1, 5, 0},
      {"key frame tested with the record codec", info(-1, 0, 1920, 0), 6, 1920, 720, 1, 0, 0},
      {"key frame tested with the given codec", info(-1, 4, 0, 0), 4, 1280, 720, 0, 0, 0},
  };
  for (const Case& c : cases) {
    host.frames.clear();
    VideoFrameInfo given = c.given;
    EXPECT_EQ(CNetworkCamera::OnProtocolVideo(kIdr, sizeof kIdr, 77, 0x11, 0x22, 99, &given, 1, &camera), 1);
    ASSERT_EQ(host.frames.size(), 1u) << c.name;
    const HostRecorder::Frame& f = host.frames[0];
    EXPECT_EQ(f.info.codec, c.codec) << c.name;
    EXPECT_EQ(f.info.width, c.width) << c.name;
    EXPECT_EQ(f.info.height, c.height) << c.name;
    EXPECT_EQ(f.info.keyFrame, c.keyFrame) << c.name;
    EXPECT_EQ(f.info.extWidth, c.extWidth) << c.name;
    EXPECT_EQ(f.info.extHeight, c.extHeight) << c.name;
    EXPECT_EQ(f.a3, 77) << c.name;
    EXPECT_EQ(f.time, 0x2200000011ull) << c.name;
  }
}

// A protocol object's delivery that cannot reach the host is dropped, and still answered 1: only
// OnStreamData answers 0 for what it drops.
TEST_F(Delivery, DroppedVideoAndAudioStillAnswerOne) {
  struct Case {
    const char* what;
    const uint8_t* data;
    int32_t length;
    bool withInfo;
    int32_t index;
    bool withCamera;
  };
  const Case cases[] = {
      {"no camera", kIdr, sizeof kIdr, true, 1, false},
      {"stream index 4", kIdr, sizeof kIdr, true, 4, true},
      {"no frame record", kIdr, sizeof kIdr, false, 1, true},
      {"null data", nullptr, 5, true, 1, true},
      {"length 0", kIdr, 0, true, 1, true},
      {"negative length", kIdr, -3, true, 1, true},
  };
  for (const Case& c : cases) {
    VideoFrameInfo info = freshVideoFrameInfo();
    void* target = c.withCamera ? &camera : nullptr;
    EXPECT_EQ(CNetworkCamera::OnProtocolVideo(c.data, c.length, 0, 0, 0, 0, c.withInfo ? &info : nullptr, c.index,
                                              target),
              1)
        << c.what;
    if (c.index != 1 || !c.withInfo) continue;  // audio has neither
    EXPECT_EQ(CNetworkCamera::OnProtocolAudio(c.data, c.length, 0, 0, 0, 4, 0, 0, nullptr, 0, target), 1) << c.what;
  }
  camera.Quit();
  VideoFrameInfo info = freshVideoFrameInfo();
  EXPECT_EQ(CNetworkCamera::OnProtocolVideo(kIdr, sizeof kIdr, 0, 0, 0, 0, &info, 1, &camera), 1) << "after Quit";
  EXPECT_EQ(CNetworkCamera::OnProtocolAudio(kIdr, sizeof kIdr, 0, 0, 0, 4, 0, 0, nullptr, 0, &camera), 1)
      << "after Quit";
  EXPECT_TRUE(host.frames.empty());
  EXPECT_TRUE(host.audio.empty());
}

TEST_F(Delivery, ProtocolAudioBuildsTheAudioRecord) {
  struct Case {
    const char* name;
    int32_t type;
    std::vector<uint8_t> extra;
    int32_t param1, param2, param3;
    uint16_t extraLength;
    std::vector<uint8_t> extraKept;
  };
  const Case cases[] = {
      {"rate 16000 on type 64", 64, {0x80, 0x3E, 0x00, 0x00}, 0, 2, 100, 0, {}},
      {"rate on type 128 kept to 16 bits", 128, {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0x3126, 100, 0, {}},
      {"type 64 needs four bytes", 64, {0x80, 0x3E, 0x00}, 0, 0, 100, 0, {}},
      {"type 2 first 16 bits", 2, {0x34, 0x92, 0x56, 0x78}, 0x9234, 0, 100, 0, {}},
      {"type 1 two values", 1, {1, 0, 0, 0, 2, 0, 0, 0}, 0, 1, 2, 0, {}},
      {"type 1 needs eight bytes", 1, {1, 0, 0, 0}, 0, 0, 100, 0, {}},
      {"type 8 copies up to four bytes", 8, {9, 8, 7, 6, 5, 4}, 0, 0, 100, 4, {9, 8, 7, 6}},
      {"type 8 short extra", 8, {9, 8}, 0, 0, 100, 2, {9, 8}},
      {"other type ignores extra", 16, {1, 2, 3, 4}, 0, 0, 100, 0, {}},
  };
  for (const Case& c : cases) {
    host.audio.clear();
    EXPECT_EQ(CNetworkCamera::OnProtocolAudio(kIdr, 3, 11, 12, 13, c.type, 555, 0x1FF, c.extra.data(),
                                              int32_t(c.extra.size()), &camera),
              1);
    ASSERT_EQ(host.audio.size(), 1u) << c.name;
    const HostRecorder::Audio& a = host.audio[0];
    EXPECT_EQ(a.context, kContext);
    EXPECT_EQ(a.data, kIdr);
    EXPECT_EQ(a.length, 3);
    EXPECT_EQ(a.a3 * 10000 + a.a4 * 100 + a.a5, 111213);
    EXPECT_EQ(a.info.audioType, c.type) << c.name;
    EXPECT_EQ(a.info.flag, 0xFF) << c.name;
    EXPECT_EQ(a.info.value, 555) << c.name;
    EXPECT_EQ(a.info.param1, c.param1) << c.name;
    EXPECT_EQ(a.info.param2, c.param2) << c.name;
    EXPECT_EQ(a.info.param3, c.param3) << c.name;
    EXPECT_EQ(a.info.extraLength, c.extraLength) << c.name;
    std::vector<uint8_t> extra(a.info.extra, a.info.extra + 4);
    std::vector<uint8_t> expected = c.extraKept;
    expected.resize(4, 0);
    EXPECT_EQ(extra, expected) << c.name;
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&a.info);
    EXPECT_EQ(raw[5] | raw[6] | raw[7] | raw[16] | raw[17], 0) << c.name;
  }
  host.audio.clear();
  EXPECT_EQ(CNetworkCamera::OnProtocolAudio(kIdr, 3, 0, 0, 0, 0, 0, 0, nullptr, 0, &camera), 1);  // type 0
  EXPECT_EQ(CNetworkCamera::OnProtocolAudio(kIdr, 3, 0, 0, 0, 8, 0, 0, nullptr, 4, &camera), 1);  // no extra bytes
  EXPECT_EQ(CNetworkCamera::OnProtocolAudio(kIdr, 3, 0, 0, 0, 8, 0, 0, nullptr, 0, nullptr), 1);
  ASSERT_EQ(host.audio.size(), 1u);
  EXPECT_EQ(host.audio[0].info.extraLength, 0);
}

TEST_F(Delivery, AlarmAndAuxReportsReachTheHost) {
  CNetworkCamera::OnProtocolAlarm(50, 1, "Door", 0, 2, &camera);
  CNetworkCamera::OnProtocolAlarm(50, 1, "Door", 1, 2, &camera);      // same name: refresh only
  CNetworkCamera::OnProtocolAlarm(50, 0x101, "Gate", 1, 3, &camera);  // new name: announced again
  CNetworkCamera::OnProtocolAlarmState(1, 50, 7, 8, 9, &camera);
  CNetworkCamera::OnProtocolAlarmState(1, 50, 7, 8, 9, &camera);       // unchanged: nothing
  CNetworkCamera::OnProtocolAlarmState(1, 51, 7, 8, 9, &camera);       // unknown id: nothing
  CNetworkCamera::OnProtocolAlarm(50, 0x100, nullptr, 0, 0, &camera);  // low byte 0: removal
  CNetworkCamera::OnProtocolAux(3, 1, "Light", 0, &camera);
  CNetworkCamera::OnProtocolAuxState(1, 3, &camera);
  CNetworkCamera::OnProtocolAuxState(1, 3, &camera);  // aux states report every time
  CNetworkCamera::OnProtocolAux(3, 0, "", 0, &camera);
  CNetworkCamera::OnProtocolAuxState(1, 3, &camera);  // gone: nothing
  CNetworkCamera::OnProtocolAux(4, 0x100, "Siren", 0, &camera);  // unlike an alarm's, any non-zero add adds

  std::vector<std::string> seen;
  for (const HostRecorder::Event& e : host.events) {
    std::string line = e.what + " " + e.text;
    for (intptr_t v : e.values) line += " " + std::to_string(v);
    EXPECT_EQ(e.context, kContext) << line;
    seen.push_back(line);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "alarm Door 50 1 0 2",
                      "alarm Gate 50 1 1 3",
                      "alarmState  1 50 2 7 8 9",
                      "alarm Gate 50 0 0 2",
                      "aux Light 3 1 0",
                      "auxState  1 3",
                      "auxState  1 3",
                      "aux Light 3 0 0",
                      "aux Siren 4 1 0",
                  }));
  EXPECT_EQ(CNetworkCamera::OnProtocolAlarm(1, 1, "x", 0, 0, nullptr), 1);
  EXPECT_EQ(CNetworkCamera::OnProtocolAuxState(1, 1, nullptr), 1);
  EXPECT_EQ(CNetworkCamera::OnProtocolAlive(5), 1);
}

TEST_F(Delivery, DomeConfigAndMetadata) {
  static const char kConfig[] = "<config/>";
  EXPECT_EQ(CNetworkCamera::OnProtocolDomeData(1234, &camera), 1);
  EXPECT_EQ(CNetworkCamera::OnProtocolConfigChanged(&camera, kConfig), 1);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0].what, "dome");
  EXPECT_EQ(host.events[0].values, std::vector<intptr_t>{1234});
  EXPECT_EQ(host.events[1].what, "config");
  EXPECT_EQ(host.events[1].values, std::vector<intptr_t>{reinterpret_cast<intptr_t>(kConfig)});
  EXPECT_EQ(host.events[1].context, kContext);

  EXPECT_EQ(CNetworkCamera::OnProtocolMetadata(kIdr, 4, 5, 6, 7, 3, &camera), 42);
  ASSERT_EQ(camera.blocks.size(), 1u);
  EXPECT_EQ(camera.blocks[0].time, 0x600000005ull);
  EXPECT_EQ(camera.blocks[0].kind, 3);
  EXPECT_EQ(CNetworkCamera::OnProtocolMetadata(nullptr, 4, 0, 0, 0, 3, &camera), 0);
  EXPECT_EQ(CNetworkCamera::OnProtocolMetadata(kIdr, 4, 0, 0, 0, 3, nullptr), 1);
  EXPECT_EQ(CNetworkCamera::OnProtocolDomeData(1, nullptr), 1);
  EXPECT_EQ(CNetworkCamera::OnProtocolConfigChanged(nullptr, kConfig), 1);
  EXPECT_EQ(camera.blocks.size(), 1u);
  EXPECT_EQ(host.events.size(), 2u);
}

// A camera class's metadata handling never runs once the camera is quitting: its own part may
// already be gone while the protocol object still delivers.
TEST_F(Delivery, MetadataAfterQuitIsDropped) {
  camera.Quit();
  EXPECT_EQ(CNetworkCamera::OnProtocolMetadata(kIdr, 4, 5, 6, 7, 3, &camera), 0);
  EXPECT_TRUE(camera.blocks.empty());
}

// Each kind of delivery carries the user value and context of its own registration.
TEST(DeliveryRegistrations, EachCallbackGetsItsOwnRegistrationsValues) {
  CNetworkCamera camera(1, nullptr, nullptr, 0, "127.0.0.1");
  HostRecorder video, audio, alarm, aux, dome, config;
  int contexts[6];
  camera.SetVideoClbk(&HostRecorder::OnVideo, &video, &contexts[0]);
  camera.SetAudioClbk(&HostRecorder::OnAudio, &audio, &contexts[1]);
  camera.SetAlarmClbk(&HostRecorder::OnAlarm, &HostRecorder::OnAlarmState, &alarm, &contexts[2]);
  camera.SetAuxClbk(&HostRecorder::OnAux, &HostRecorder::OnAuxState, &aux, &contexts[3]);
  camera.SetDomeDataClbk(&HostRecorder::OnDome, &dome, &contexts[4]);
  camera.SetConfigChangedClbk(&HostRecorder::OnConfig, &config, &contexts[5]);

  CNetworkCamera::OnStreamData(kIdr, sizeof kIdr, 0, 0, &camera, 0);
  CNetworkCamera::OnProtocolAudio(kIdr, 2, 0, 0, 0, 4, 0, 0, nullptr, 0, &camera);
  CNetworkCamera::OnProtocolAlarm(1, 1, "a", 0, 0, &camera);
  CNetworkCamera::OnProtocolAlarmState(1, 1, 0, 0, 0, &camera);
  CNetworkCamera::OnProtocolAux(2, 1, "b", 0, &camera);
  CNetworkCamera::OnProtocolAux(2, 0, "b", 0, &camera);  // withdrawal: the aux registration again
  CNetworkCamera::OnProtocolDomeData(3, &camera);
  CNetworkCamera::OnProtocolConfigChanged(&camera, "c");

  ASSERT_EQ(video.frames.size(), 1u);
  EXPECT_EQ(video.frames[0].context, &contexts[0]);
  ASSERT_EQ(audio.audio.size(), 1u);
  EXPECT_EQ(audio.audio[0].context, &contexts[1]);
  ASSERT_EQ(alarm.events.size(), 2u);
  EXPECT_EQ(alarm.events[0].context, &contexts[2]);
  EXPECT_EQ(alarm.events[1].what, "alarmState");
  EXPECT_EQ(alarm.events[1].context, &contexts[2]);
  ASSERT_EQ(aux.events.size(), 2u);
  EXPECT_EQ(aux.events[1].context, &contexts[3]);
  ASSERT_EQ(dome.events.size(), 1u);
  EXPECT_EQ(dome.events[0].context, &contexts[4]);
  ASSERT_EQ(config.events.size(), 1u);
  EXPECT_EQ(config.events[0].context, &contexts[5]);
  EXPECT_EQ(config.events[0].text, "c");
  // Nothing reached a registration it was not made for.
  EXPECT_TRUE(video.events.empty() && video.audio.empty() && audio.frames.empty() && alarm.frames.empty());
}

// Frame delivery runs once per frame on the protocol's thread: it must not touch the heap.
TEST_F(Delivery, FrameDeliveryAllocatesNothing) {
  struct Counter {
    static int32_t DH_STDCALL OnVideo(void*, const uint8_t*, int32_t, int32_t, uint32_t, uint32_t,
                                      const VideoFrameInfo*, int32_t, void* user) {
      ++*static_cast<int*>(user);
      return 1;
    }
  };
  int delivered = 0;
  camera.SetVideoClbk(&Counter::OnVideo, &delivered, kContext);
  std::vector<uint8_t> big(1 << 20, 0);
  const size_t before = test_support::allocationsOnThisThread();
  for (int i = 0; i < 100; ++i) {
    streamData(kIdr, sizeof kIdr, 1);
    streamData(big.data(), int32_t(big.size()), 1);
    VideoFrameInfo info = freshVideoFrameInfo();
    CNetworkCamera::OnProtocolVideo(big.data(), int32_t(big.size()), 0, 0, 0, 0, &info, 1, &camera);
  }
  EXPECT_EQ(test_support::allocationsOnThisThread() - before, 0u);
  EXPECT_EQ(delivered, 300);
}

struct Tagged {
  static int32_t DH_STDCALL A(void*, const uint8_t*, int32_t, int32_t, uint32_t, uint32_t, const VideoFrameInfo*,
                              int32_t, void* user) {
    if (user != &a) mixed.fetch_add(1);
    delivered.fetch_add(1);
    return 1;
  }
  static int32_t DH_STDCALL B(void*, const uint8_t*, int32_t, int32_t, uint32_t, uint32_t, const VideoFrameInfo*,
                              int32_t, void* user) {
    if (user != &b) mixed.fetch_add(1);
    delivered.fetch_add(1);
    return 1;
  }
  static inline int a, b;
  static inline std::atomic<int> mixed{0}, delivered{0};
};

// A host re-registering its video callback while frames flow: every frame reaches a function
// together with that function's own user value, never a mix of two registrations.
TEST(DeliveryRace, ReRegistrationNeverMixesRegistrations) {
  CNetworkCamera camera(1, nullptr, nullptr, 0, "127.0.0.1");
  camera.SetCodec(6, 0);
  camera.SetVideoClbk(&Tagged::A, &Tagged::a, nullptr);
  std::atomic<bool> done{false};
  std::thread deliverer([&] {
    while (!done.load()) CNetworkCamera::OnStreamData(kIdr, sizeof kIdr, 0, 0, &camera, 0);
  });
  // Keep re-registering until plenty of frames went through while it happened.
  for (int i = 0; Tagged::delivered.load() < 20000; ++i) {
    if (i % 2) {
      camera.SetVideoClbk(&Tagged::A, &Tagged::a, nullptr);
    } else {
      camera.SetVideoClbk(&Tagged::B, &Tagged::b, nullptr);
    }
    camera.SetResolution(i % 2 ? "640x480" : "1280x720", 0);
    camera.SetCodec(i % 2 ? 6 : 8, 0);
  }
  done = true;
  deliverer.join();
  EXPECT_EQ(Tagged::mixed.load(), 0);
}

}  // namespace
