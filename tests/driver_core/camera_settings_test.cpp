// Settings, pan-tilt-zoom, identity and the operations this plugin does not offer.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

#include "fake_protocol.h"
#include "panodrv/network_camera.h"

namespace {

std::unique_ptr<CNetworkCamera> newCamera(const char* host = nullptr) {
  return std::make_unique<CNetworkCamera>(7, "user", "secret", 8080, host);
}

TEST(CameraConstruction, StartsFromTheDocumentedValues) {
  auto camera = newCamera("10.1.2.3");
  EXPECT_EQ(camera->deviceId, 7);
  EXPECT_STREQ(camera->userName, "user");
  EXPECT_STREQ(camera->password, "secret");
  EXPECT_EQ(camera->sigPort, 8080);
  EXPECT_EQ(camera->ipText, "10.1.2.3");
  EXPECT_EQ(camera->ipAddress, 0x0302010Au);  // network byte order
  EXPECT_TRUE(camera->addressChanged);
  EXPECT_EQ(camera->audioChannel, -1);
  EXPECT_EQ(camera->committedVideoChannel, -1);
  EXPECT_EQ(camera->committedAudioChannel, -1);
  EXPECT_EQ(camera->mountingType, 1);
  EXPECT_EQ(camera->autoIris, 1);
  EXPECT_EQ(camera->autoFocus, 1);
  EXPECT_EQ(camera->metadataWidth, 100);
  EXPECT_TRUE(camera->purgeStaleAlarms);
  EXPECT_TRUE(camera->motionThreadAllowed);
  ASSERT_EQ(camera->streams.size(), 4u);
  ASSERT_EQ(camera->streamUrls.size(), 4u);
  ASSERT_EQ(camera->connections.size(), 4u);
  EXPECT_EQ(camera->streams[3].addInfo, 1);
  EXPECT_EQ(camera->streams[3], camera->committedStreams[3]);
  for (int speed : camera->speedScale) EXPECT_EQ(speed, 100);
}

TEST(CameraConstruction, NullTextsAndLongCredentials) {
  CNetworkCamera bare(1, nullptr, nullptr, 0, nullptr);
  EXPECT_STREQ(bare.userName, "");
  EXPECT_TRUE(bare.ipText.empty());
  EXPECT_FALSE(bare.addressChanged);

  const std::string longName(300, 'u');
  const std::string longPassword(400, 'p');
  CNetworkCamera cut(1, longName.c_str(), longPassword.c_str(), 0, nullptr);
  EXPECT_EQ(std::string(cut.userName), longName.substr(0, 256));
  EXPECT_EQ(std::string(cut.password), longPassword.substr(0, 256));
}

TEST(CameraSettings, SetResolution) {
  struct Case {
    const char* text;
    uint32_t index;
    int32_t result;
    uint16_t width, height;
  };
  const Case cases[] = {
      {"1280x720", 0, 0, 1280, 720}, {"Full", 1, 0, 3, 3},   {"High", 1, 0, 3, 3},
      {"Half", 2, 0, 1, 1},          {"Low", 3, 0, 2, 2},    {"full", 0, 0, 0, 0},
      {"640x", 0, 0, 640, 0},        {"x480", 0, 0, 0, 480}, {"70000x1", 0, 0, 70000 & 0xFFFF, 1},
      {"12x34x56", 0, 0, 12, 34},    {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto camera = newCamera();
    camera->streams[c.index].width = camera->streams[c.index].height = 99;
    EXPECT_EQ(camera->SetResolution(c.text, c.index), c.result) << c.text;
    EXPECT_EQ(camera->streams[c.index].width, c.width) << c.text;
    EXPECT_EQ(camera->streams[c.index].height, c.height) << c.text;
  }
  auto camera = newCamera();
  EXPECT_EQ(camera->SetResolution("640x480", 4), 1);
  EXPECT_EQ(camera->SetResolution(nullptr, 0), 0);
}

TEST(CameraSettings, PerStreamSettersCheckTheIndex) {
  auto camera = newCamera();
  EXPECT_EQ(camera->SetProtocol("RTSP", 2), 0);
  EXPECT_EQ(camera->streams[2].protocol, "RTSP");
  EXPECT_EQ(camera->SetUrl("rtsp://x", 3), 0);
  EXPECT_EQ(camera->streamUrls[3], "rtsp://x");
  EXPECT_EQ(camera->SetAddInfo(4, 1), 0);
  EXPECT_EQ(camera->streams[1].addInfo, 4);
  EXPECT_EQ(camera->SetCodec(6, 0), 0);
  EXPECT_EQ(camera->streams[0].codec, 6);
  camera->SetVideoPort(554, 0);
  EXPECT_EQ(camera->GetVideoPort(0), 554);

  EXPECT_EQ(camera->SetProtocol("RTSP", 4), 1);
  EXPECT_EQ(camera->SetUrl("x", 4), 1);
  EXPECT_EQ(camera->SetAddInfo(1, 4), 1);
  EXPECT_EQ(camera->SetCodec(6, 4), 0);  // answers 0 in every case
  camera->SetVideoPort(1, 4);
  EXPECT_EQ(camera->GetVideoPort(4), 0);
  EXPECT_EQ(camera->GetVideoPort(0), 554);
}

TEST(CameraSettings, SetAudioChannel) {
  auto camera = newCamera();
  // No protocol object: the channel is stored, 0.
  EXPECT_EQ(camera->SetAudioChannel("2"), 0);
  EXPECT_EQ(camera->audioChannel, 2);
  // A connected RTP transport stream has to be set up again: 1.
  camera->SetProtocol("RTP_RTSP_TCP", 1);
  camera->SetConnection(1, std::make_shared<FakeProtocol>());
  EXPECT_EQ(camera->SetAudioChannel("3"), 1);
  EXPECT_EQ(camera->audioChannel, 3);
  // The same number again answers 0 without looking at the streams.
  EXPECT_EQ(camera->SetAudioChannel("3"), 0);
  // A repeated -1 (null text) counts as unchanged, the first one as a change.
  EXPECT_EQ(camera->SetAudioChannel(nullptr), 1);
  EXPECT_EQ(camera->audioChannel, -1);
  EXPECT_EQ(camera->SetAudioChannel(nullptr), 0);
  // Transports are compared exactly.
  camera->SetProtocol("rtsp", 1);
  EXPECT_EQ(camera->SetAudioChannel("5"), 0);
  EXPECT_EQ(camera->audioChannel, 5);
}

TEST(CameraPtz, MoveIsTwoCallsAndScaled) {
  auto camera = newCamera();
  EXPECT_EQ(camera->Move(2, 50), 15);
  EXPECT_EQ(camera->Move(4, 0), 0);
  EXPECT_EQ(camera->panSpeed, -50);
  EXPECT_EQ(camera->tiltSpeed, 0);
  EXPECT_EQ(camera->movePending, 0);
  EXPECT_EQ(camera->Move(3, 10), 15);  // a third call starts a new pair

  struct Case {
    int32_t direction;
    uint32_t speed;
    int32_t scale;
    int32_t pan, tilt;
  };
  const Case cases[] = {
      {3, 250, 100, 100, 0}, {3, 1, 10, 1, 0},  {2, 100, 50, -50, 0},          {4, 40, 100, 0, 40},
      {5, 40, 25, 0, -10},   {5, 0, 100, 0, 0}, {3, 0xFFFFFFFFu, 100, 100, 0},
  };
  for (const Case& c : cases) {
    auto fresh = newCamera();
    fresh->speedScale[c.direction - 2] = c.scale;
    EXPECT_EQ(fresh->Move(c.direction, c.speed), 15);
    EXPECT_EQ(fresh->Move(0, 0), 0);  // no direction: changes no speed, applies the pair
    EXPECT_EQ(fresh->panSpeed, c.pan) << c.direction << " " << c.speed;
    EXPECT_EQ(fresh->tiltSpeed, c.tilt) << c.direction << " " << c.speed;
  }
}

// The second Move applies both speeds through the camera class's SetPanTiltSpeed.
TEST(CameraPtz, SecondMoveReachesTheOverride) {
  struct Dome : CNetworkCamera {
    Dome() : CNetworkCamera(1, nullptr, nullptr, 0, nullptr) {}
    int32_t SetPanTiltSpeed(int32_t pan, int32_t tilt) override {
      applied.emplace_back(pan, tilt);
      return 7;
    }
    std::vector<std::pair<int32_t, int32_t>> applied;
  } dome;
  EXPECT_EQ(dome.Move(3, 30), 15);
  EXPECT_TRUE(dome.applied.empty());
  EXPECT_EQ(dome.Move(5, 20), 7);
  ASSERT_EQ(dome.applied.size(), 1u);
  EXPECT_EQ(dome.applied[0], std::make_pair(30, -20));
}

TEST(CameraPtz, ZoomStopIrisFocus) {
  auto camera = newCamera();
  camera->Zoom(6, 5);
  EXPECT_EQ(camera->zoomSpeed, 5);
  camera->Zoom(7, 5);
  EXPECT_EQ(camera->zoomSpeed, -5);
  camera->Zoom(8, 9);
  EXPECT_EQ(camera->zoomSpeed, -5);
  camera->SetPanTiltSpeed(3, 4);
  EXPECT_EQ(camera->Stop(), 0);
  EXPECT_EQ(camera->panSpeed | camera->tiltSpeed | camera->zoomSpeed, 0);

  EXPECT_EQ(camera->IncIris(10, 5), 0);
  EXPECT_EQ(camera->autoIris, 0);
  EXPECT_EQ(camera->iris, 5);
  camera->IncIris(11, 2);
  EXPECT_EQ(camera->iris, 3);
  EXPECT_EQ(camera->IncFocus(12, 5), 0);
  EXPECT_EQ(camera->autoFocus, 0);
  EXPECT_EQ(camera->focus, -5);
  camera->IncFocus(13, 7);
  EXPECT_EQ(camera->focus, 2);
  camera->IncFocus(99, 7);
  EXPECT_EQ(camera->focus, 2);
}

// Steps and speeds come straight from the caller: extreme ones wrap as 32-bit values instead of
// overflowing (which the sanitizer build turns into an abort).
TEST(CameraPtz, ExtremeStepsAndSpeedsWrap) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  auto camera = newCamera();
  camera->IncIris(10, kMax);
  camera->IncIris(10, 1);
  EXPECT_EQ(camera->iris, kMin);
  camera->IncIris(11, 1);
  EXPECT_EQ(camera->iris, kMax);
  camera->IncFocus(12, kMin);
  EXPECT_EQ(camera->focus, kMin);
  camera->IncFocus(13, -1);
  EXPECT_EQ(camera->focus, kMax);
  camera->Zoom(7, kMin);
  EXPECT_EQ(camera->zoomSpeed, kMin);
}

TEST(CameraIdentity, GetDeviceInformationCutsEachText) {
  auto camera = newCamera();
  camera->vendorName = "Oncam";
  camera->modelName = std::string(150, 'm');
  camera->firmwareVersion = "1.2.3";
  camera->macAddress = "00:11:22:33:44:55";
  camera->deviceRecord = std::string(3000, 'r');
  char vendor[100], model[100], firmware[100], mac[100], record[2048];
  std::fill(std::begin(record), std::end(record), 'X');
  EXPECT_EQ(camera->GetDeviceInformation(vendor, model, firmware, mac, record), 0);
  EXPECT_STREQ(vendor, "Oncam");
  EXPECT_EQ(std::string(model), std::string(99, 'm'));
  EXPECT_STREQ(firmware, "1.2.3");
  EXPECT_STREQ(mac, "00:11:22:33:44:55");
  EXPECT_EQ(std::string(record), std::string(2047, 'r'));
}

TEST(CameraUnsupported, ImportAndOtherOperationsAnswerNotImplemented) {
  auto camera = newCamera();
  EXPECT_EQ(camera->StartImport(1, 2, 3, 4, 5, 6, 7, 8), 2);
  EXPECT_EQ(camera->SetImportBandwidth(1, 100), 2);
  EXPECT_EQ(camera->AbortImport(1), 2);
  EXPECT_EQ(camera->ImportCamRemoteRecording(1, 2), 2);
  EXPECT_EQ(camera->SavePreset(1), 2);
  EXPECT_EQ(camera->GoToPreset(1), 2);
  EXPECT_EQ(camera->PtzTour(18, 1, 2), 2);
  EXPECT_EQ(camera->GetConfiguration(1, 2, 3, 4, 5, 6), 2);
  EXPECT_EQ(camera->FirmwareUpgrade(nullptr, 0, 0, 0, 0), 2);
  EXPECT_EQ(camera->HandleMetadata(nullptr, 0, 0, 0, 0, 0), 2);
  EXPECT_EQ(camera->PollInputs(), 2);
  EXPECT_EQ(camera->RegisterMotionAreas(), 2);
  EXPECT_EQ(camera->RegisterInputs(), 2);
  EXPECT_EQ(camera->PollMotionData(), 0);
  std::string text = "untouched";
  EXPECT_FALSE(camera->ReadConfiguration(text));
  EXPECT_EQ(text, "untouched");
  camera->SetImportClbk(1, 2, 3, nullptr, nullptr, nullptr);
  EXPECT_EQ(camera->importClbk.value3, 3);
}

TEST(CameraSettings, CapabilitiesAndFlags) {
  auto camera = newCamera();
  camera->SetCapabilities(9, 0x300000003ull, 9);
  EXPECT_EQ(camera->capabilityMask, 0x300000003ull);
  camera->SetMotionEnabled(1);
  camera->SetIOEnabled(1);
  EXPECT_EQ(camera->motionEnabled, 1);
  EXPECT_EQ(camera->ioEnabled, 1);
  camera->SetMountingType(2);
  EXPECT_EQ(camera->mountingType, 2);
  camera->SetVideoChannel(3, 99);  // one channel per camera, the index is ignored
  EXPECT_EQ(camera->videoChannel, 3);
}

}  // namespace
