// The Evolution camera classes against the camera simulator: identification, the stream protocol
// objects they build, the analytics switches, motion and input polling, and the whole life of a
// connected camera with its polling thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camsim/simulator.h"
#include "tests/support/fake_protocol_plugin.h"
#include "tests/support/host_records.h"
#include "panodrv/vudi_evo_camera.h"
#include "panodrv/vudi_evo_mini_camera.h"

DH_ENTRY CameraHandle DH_CDECL createDevice_1(uint32_t, const char*, const char*, uint16_t, const char*);
DH_ENTRY CameraHandle DH_CDECL createDevice_2(uint32_t, const char*, const char*, uint16_t, const char*);

namespace {

using namespace std::chrono_literals;
using host_records::AlarmRecord;
using host_records::MetadataRecord;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "s3cret";
constexpr char kBasicCredential[] = "Basic YWRtaW46czNjcmV0";  // admin:s3cret
constexpr uint64_t kLevelAndBoxes = 3;

class EvolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_protocol::install();
    camsim::Config config;
    config.personality = "evolution";
    config.user = kUser;
    config.password = kPassword;
    config.motionPushInterval = 20ms;
    config.inputHoldInterval = 30ms;
    simulator = std::make_unique<camsim::Simulator>(config);
    simulator->start();
  }
  void TearDown() override { fake_protocol::uninstall(); }

  template <class Camera = CVudiEvoMiniCam>
  std::unique_ptr<Camera> makeCamera() {
    return std::make_unique<Camera>(7, kUser, kPassword, simulator->port(), "127.0.0.1");
  }
  static void setStream(CNetworkCamera& camera, uint32_t index, const char* protocol, int32_t codec,
                        int32_t addInfo, uint16_t port = 0) {
    camera.SetProtocol(protocol, index);
    camera.SetCodec(codec, index);
    camera.SetAddInfo(addInfo, index);
    camera.SetVideoPort(port, index);
  }
  std::vector<camsim::LoggedRequest> requests(const std::string& path) { return simulator->log().withPath(path); }

  std::unique_ptr<camsim::Simulator> simulator;
};

TEST_F(EvolutionTest, IdentificationNamesTheModelAndBuildsTheRecord) {
  struct Case {
    const char* hwmodel;
    const char* model;
    const char* modelId;
    const char* subModelId;
  };
  const Case cases[] = {
      {"EVO-05L-W", "Evolution Mini", "2", "2"},
      {"EVO-12N", "Evolution 12", "1", "3"},
      {"EVO-0512", "Evolution 5", "1", "2"},  // "05" is tested before "12"
      {"EVO-99", "EVO-99", "1", "1"},
      {"MX-05", "MX-05", "1", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hwmodel);
    simulator->camera().setParam("hwmodel", c.hwmodel);
    simulator->log().clear();
    auto camera = makeCamera();
    ASSERT_EQ(camera->Identify(), 0);
    EXPECT_EQ(camera->modelName, c.model);
    EXPECT_EQ(camera->vendorName, "Oncam");
    EXPECT_EQ(camera->firmwareVersion, "3.2.1");
    EXPECT_EQ(camera->macAddress, "00:16:2c:00:00:01");
    EXPECT_EQ(camera->deviceRecord, std::string("{\n\"MAC\":\"00:16:2c:00:00:01\",\n\"ManufacturerId\":\"3\",\n") +
                                        "\"ModelId\":\"" + c.modelId + "\",\n\"SubModelId\":\"" + c.subModelId +
                                        "\",\n\"HostName\":\"camsim\"\n}");
    const auto asked = requests("/admin/getparam.cgi");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].query, "cameraname&macaddress&softwareversion&hwmodel");
    EXPECT_EQ(asked[0].header("Authorization").value_or(""), kBasicCredential);
  }
}

TEST_F(EvolutionTest, MissingOrUnterminatedValuesLeaveTheirFieldsAlone) {
  auto camera = makeCamera();
  camera->modelName = "before";
  camera->firmwareVersion = "1.0";
  // No line feed at all: only the vendor and the record change.
  simulator->camera().setParam("getparam.raw", "hwmodel=EVO-12N");
  ASSERT_EQ(camera->Identify(), 0);
  EXPECT_EQ(camera->modelName, "before");
  EXPECT_EQ(camera->firmwareVersion, "1.0");
  EXPECT_EQ(camera->vendorName, "Oncam");
  EXPECT_EQ(camera->deviceRecord,
            "{\n\"MAC\":\"\",\n\"ManufacturerId\":\"3\",\n\"ModelId\":\"1\",\n\"SubModelId\":\"1\",\n"
            "\"HostName\":\"\"\n}");
  // Without the MAC and the name: the record still comes, with both empty.
  simulator->camera().setParam("getparam.raw", "hwmodel=EVO-12N\nsoftwareversion=\n");
  ASSERT_EQ(camera->Identify(), 0);
  EXPECT_EQ(camera->modelName, "Evolution 12");
  EXPECT_EQ(camera->firmwareVersion, "1.0");  // an empty value is no value
  EXPECT_NE(camera->deviceRecord.find("\"SubModelId\":\"3\""), std::string::npos);
  EXPECT_NE(camera->deviceRecord.find("\"MAC\":\"\""), std::string::npos);
}

TEST_F(EvolutionTest, ConnectIdentifiesBuildsStreamsAndSetsUpAnalyticsOnce) {
  auto camera = makeCamera();
  MetadataRecord metadata;
  camera->SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
  camera->SetAudioChannel("1");
  setStream(*camera, 0, "RTSP", 6, 2);
  setStream(*camera, 1, "RTP_RTSP_TCP", 6, 3);

  ASSERT_EQ(camera->Connect(0), 0);
  auto created = fake_protocol::creations();
  ASSERT_EQ(created.size(), 2u);
  EXPECT_EQ(created[0].protocolName, "RTSP");
  EXPECT_EQ(created[0].url, "rtsp://127.0.0.1/PSIA/Streaming/channels/2?videoCodecType=H.264");
  EXPECT_EQ(created[0].options, 0x440 | 0x10 | 0x1000);  // audio and the metadata track go to the first
  EXPECT_EQ(created[0].port, 8554u);
  EXPECT_EQ(created[0].user, kUser);
  EXPECT_EQ(created[0].frameCallback, nullptr);
  EXPECT_EQ(created[1].url, "rtsp://127.0.0.1/PSIA/Streaming/channels/3?videoCodecType=H.264");
  EXPECT_EQ(created[1].options, 0x4 | 0x1000);
  EXPECT_EQ(created[1].index, 1);
  EXPECT_EQ(camera->mainStreamIndex, 0);
  EXPECT_EQ(fake_protocol::counts().connects, 1);

  // A second stream neither identifies again nor rebuilds anything.
  ASSERT_EQ(camera->Connect(1), 0);
  EXPECT_EQ(requests("/admin/getparam.cgi").size(), 1u);
  EXPECT_EQ(fake_protocol::creations().size(), 2u);

  // After a full disconnect the next connect starts over, with new protocol objects.
  EXPECT_EQ(camera->Disconnect(0), 0);
  EXPECT_EQ(camera->Disconnect(1), 0);
  EXPECT_EQ(camera->connectedMask, 0u);
  EXPECT_EQ(camera->motionThread.load(), nullptr);
  ASSERT_EQ(camera->Connect(0), 0);
  EXPECT_EQ(requests("/admin/getparam.cgi").size(), 2u);
  EXPECT_EQ(fake_protocol::creations().size(), 4u);
}

// The analytics switch carries no port, so only a camera on the default HTTP port is reached by it.
// Every other camera under test also sends its switch to port 80 of its own address: this camera
// lives on an address of its own so that their switches never reach it.
constexpr char kDefaultPortAddress[] = "127.0.0.2";

TEST(EvolutionAnalytics, MainStreamConnectSwitchesAnalyticsOnWithoutALogin) {
  fake_protocol::install();
  camsim::Config config;
  config.address = kDefaultPortAddress;
  config.personality = "evolution";
  config.user = kUser;
  config.password = kPassword;
  config.port = 80;
  camsim::Simulator simulator(config);
  try {
    simulator.start();
  } catch (const std::exception& error) {
    fake_protocol::uninstall();
    GTEST_SKIP() << "port 80 is not available here: " << error.what();
  }
  struct Case {
    int32_t addInfo;
    const char* profile;
  };
  for (const Case c : {Case{2, "AddMetadata=Fisheye1"}, Case{3, "AddMetadata=Fisheye2"}}) {
    SCOPED_TRACE(c.profile);
    simulator.log().clear();
    CVudiEvoMiniCam camera(1, kUser, kPassword, 80, kDefaultPortAddress);
    MetadataRecord metadata;
    camera.SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
    camera.SetProtocol("RTSP", 0);
    camera.SetCodec(6, 0);
    camera.SetAddInfo(c.addInfo, 0);
    ASSERT_EQ(camera.Connect(0), 0);
    const auto setting = simulator.log().withPath("/analytics/setanalyticsconfig.cgi");
    ASSERT_EQ(setting.size(), 1u);
    EXPECT_EQ(setting[0].query, "motionmode=2");
    EXPECT_FALSE(setting[0].header("Authorization").has_value());
    EXPECT_EQ(setting[0].header("Host").value_or(""), kDefaultPortAddress);
    const auto adding = simulator.log().withPath("/admin/motionmetadata.cgi");
    ASSERT_EQ(adding.size(), 1u);
    EXPECT_EQ(adding[0].query, c.profile);
    EXPECT_FALSE(adding[0].header("Authorization").has_value());
    EXPECT_EQ(adding[0].header("Host").value_or(""), kDefaultPortAddress);  // the default port is left out
    EXPECT_EQ(simulator.camera().param("motionmode").value_or(""), "2");
    // Connecting the main stream again asks again; another stream does not.
    camera.SetProtocol("RTSP", 1);
    ASSERT_EQ(camera.Connect(1), 0);
    ASSERT_EQ(camera.Disconnect(0), 0);
    ASSERT_EQ(camera.Connect(0), 0);
    EXPECT_EQ(simulator.log().withPath("/admin/motionmetadata.cgi").size(), 2u);
  }
  fake_protocol::uninstall();
}

TEST_F(EvolutionTest, StreamSelectionPicksProtocolAddressFlagsAndPort) {
  struct Case {
    const char* hwmodel;
    const char* protocol;
    int32_t codec;
    int32_t addInfo;
    uint16_t port;
    const char* name;
    const char* url;
    int32_t options;
    uint32_t createdPort;
  };
  const Case cases[] = {
      {"EVO-05N", "Motion Jpeg", 8, 2, 8080, "Web based", "http://127.0.0.1/video.cgi", 0, 8080},
      {"EVO-05N", "RTSP/RTP over HTTP", 6, 4, 0, "RTSP",
       "rtsp://127.0.0.1/PSIA/Streaming/channels/0?videocodectype=MJPEG", 0x2 | 0x1000, 8555},
      {"EVO-05N", "RTP_RTSP_TCP", 6, 0, 0, "RTSP",
       "rtsp://127.0.0.1/PSIA/Streaming/channels/2?videoCodecType=H.264", 0x4 | 0x1000, 8554},
      // Nineteen characters that begin like a transport are none.
      {"EVO-05N", "RTSP/RTP over HTTPS", 6, 2, 0, "RTSP",
       "rtsp://127.0.0.1/PSIA/Streaming/channels/2?videoCodecType=H.264", 0x1000, 8554},
      {"EVO-05N", "RTSP", 6, 3, 9000, "RTSP",
       "rtsp://127.0.0.1/PSIA/Streaming/channels/3?videoCodecType=H.264", 0x1000, 9000},
      {"EVO-12N", "RTSP", 6, 5, 0, "RTSP", "rtsp://127.0.0.1/video.sdp?name=VC1", 0, 554},
      {"EVO-12N", "RTSP", 6, 4, 0, "RTSP", "rtsp://127.0.0.1/video.sdp?name=MJPEG", 0, 8555},
      {"EVO-12N", "RTSP", 6, 9, 0, "RTSP", "rtsp://127.0.0.1/video.sdp?name=FE1", 0, 554},
      {"EVO-12N", "RTSP", 6, 8, 0, "RTSP", "rtsp://127.0.0.1/video.sdp?name=VC4", 0, 554},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hwmodel) + " " + c.protocol + " " + std::to_string(c.addInfo));
    fake_protocol::install();
    simulator->camera().setParam("hwmodel", c.hwmodel);
    auto camera = makeCamera();
    setStream(*camera, 0, c.protocol, c.codec, c.addInfo, c.port);
    ASSERT_EQ(camera->Connect(0), 0);
    const auto created = fake_protocol::creations();
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].protocolName, c.name);
    EXPECT_EQ(created[0].url, c.url);
    EXPECT_EQ(created[0].options, c.options);
    EXPECT_EQ(created[0].port, c.createdPort);
    EXPECT_EQ(created[0].index, 0);
    const bool webBased = std::string(c.name) == "Web based";
    EXPECT_EQ(created[0].frameCallback != nullptr, webBased);
    EXPECT_EQ(created[0].userValue, webBased ? static_cast<void*>(camera.get()) : nullptr);
    EXPECT_GE(camera->streams[0].addInfo, 2);  // stored back in range
    EXPECT_LE(camera->streams[0].addInfo, 8);
  }
}

TEST_F(EvolutionTest, UnchangedStreamsAreKeptAndAnEmptyProtocolReleasesOne) {
  auto camera = makeCamera();
  setStream(*camera, 0, "RTSP", 6, 2);
  setStream(*camera, 1, "RTSP", 6, 3);
  ASSERT_EQ(camera->Identify(), 0);
  camera->addressChanged = true;
  ASSERT_EQ(camera->SelectStreams(), 0);
  ASSERT_EQ(fake_protocol::creations().size(), 2u);
  EXPECT_FALSE(camera->addressChanged);
  ASSERT_EQ(camera->SelectStreams(), 0);
  EXPECT_EQ(fake_protocol::creations().size(), 2u);
  camera->SetProtocol("", 1);
  ASSERT_EQ(camera->SelectStreams(), 0);
  EXPECT_EQ(fake_protocol::creations().size(), 2u);
  EXPECT_NE(camera->GetConnection(0), nullptr);
  EXPECT_EQ(camera->GetConnection(1), nullptr);
  EXPECT_EQ(fake_protocol::counts().quits, 1);
}

TEST_F(EvolutionTest, FailedIdentificationConnectsNothing) {
  simulator->stop();
  auto camera = makeCamera();
  setStream(*camera, 0, "RTSP", 6, 2);
  EXPECT_EQ(camera->Connect(0), 7);
  EXPECT_TRUE(fake_protocol::creations().empty());
  EXPECT_EQ(camera->connectedMask, 0u);
  EXPECT_EQ(camera->motionThread.load(), nullptr);
  EXPECT_EQ(camera->Connect(9), 1);
}

TEST_F(EvolutionTest, MotionPushSetsMotionAreaZeroAndReportsTheLevel) {
  auto camera = makeCamera();
  AlarmRecord alarms;
  MetadataRecord metadata;
  camera->SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  camera->SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
  camera->SetCapabilities(0, 1, 0);
  camera->StartMetadata(camera->metadataWidth, camera->metadataHeight);
  ASSERT_EQ(camera->RegisterMotionAreas(), 0);
  const auto described = alarms.descriptionsNow();
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].id, 0u);
  EXPECT_EQ(described[0].name, "Motion area 0");

  auto pollUntil = [&](int32_t state) {
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(camera->PollMotionData(), 0);
      const auto states = alarms.statesNow();
      if (!states.empty() && states.back().state == state) return true;
    }
    return false;
  };
  simulator->camera().setAlarm(true);
  ASSERT_TRUE(pollUntil(1));
  EXPECT_NE(camera->motionSocket, panodrv::kInvalidSocket);
  const auto documents = metadata.data();
  ASSERT_FALSE(documents.empty());
  EXPECT_NE(documents.back().find("<value>100</value>"), std::string::npos);
  simulator->camera().setAlarm(false);
  ASSERT_TRUE(pollUntil(0));
  EXPECT_NE(metadata.data().back().find("<value>0</value>"), std::string::npos);
  EXPECT_EQ(requests("/io/motiondata.cgi").size(), 1u);  // later polls read the kept connection

  // Once the metadata track speaks, polling reports the alarm state only.
  camera->metadataSeen = true;
  metadata.clear();
  simulator->camera().setAlarm(true);
  ASSERT_TRUE(pollUntil(1));
  EXPECT_TRUE(metadata.data().empty());

  // Five failures in a row drop the kept connection.
  simulator->stop();
  int failures = 0;
  for (int i = 0; i < 20 && camera->motionSocket != panodrv::kInvalidSocket; ++i) {
    if (camera->PollMotionData() == 7) ++failures;
  }
  EXPECT_EQ(camera->motionSocket, panodrv::kInvalidSocket);
  EXPECT_GE(failures, 1);
  EXPECT_EQ(camera->motionFailures, 5);
}

TEST_F(EvolutionTest, InputPollReportsInputOneAsAlarmNine) {
  auto camera = makeCamera<CVudiEvoCam>();
  AlarmRecord alarms;
  camera->SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  ASSERT_EQ(camera->RegisterInputs(), 0);
  ASSERT_EQ(camera->RegisterInputs(), 0);  // announced once
  const auto described = alarms.descriptionsNow();
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].id, 9u);
  EXPECT_EQ(described[0].name, "Physical connector 1");
  EXPECT_EQ(described[0].type, 2);

  simulator->camera().setInput(true);
  EXPECT_EQ(camera->PollInputs(), 0);
  simulator->camera().setInput(false);
  EXPECT_EQ(camera->PollInputs(), 0);
  const auto states = alarms.statesNow();
  ASSERT_EQ(states.size(), 2u);
  EXPECT_EQ(states[0].id, 9u);
  EXPECT_EQ(states[0].state, 1);
  EXPECT_EQ(states[0].type, 2);
  EXPECT_EQ(states[1].state, 0);
  const auto asked = requests("/io/input.cgi");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].query, "timeout=10000");
  EXPECT_EQ(asked[0].header("Authorization").value_or(""), kBasicCredential);

  simulator->camera().setInputAvailable(false);
  EXPECT_EQ(camera->PollInputs(), 1);
  simulator->stop();
  EXPECT_EQ(camera->PollInputs(), 0);
  EXPECT_EQ(alarms.statesNow().size(), 2u);
}

TEST_F(EvolutionTest, MetadataTrackOfTheMainStreamReachesTheHost) {
  auto camera = makeCamera();
  MetadataRecord metadata;
  camera->SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
  camera->SetCapabilities(0, kLevelAndBoxes, 0);
  setStream(*camera, 0, "RTSP", 6, 2);
  ASSERT_EQ(camera->Connect(0), 0);
  const std::string message =
      "<wsnt:NotificationMessage><tt:Message Histogram=\"0.37\"><oncam:BoundingBox left=\"0.5\" top=\"0.25\" "
      "right=\"0.75\" bottom=\"1.0\"/></tt:Message></tt:Event></tt:MetaDataStream>";
  EXPECT_EQ(fake_protocol::deliverMetadata(0, message, 3), 0);
  EXPECT_TRUE(camera->metadataSeen.load());
  const auto documents = metadata.data();
  ASSERT_FALSE(documents.empty());
  EXPECT_NE(documents.back().find("<value>38</value>"), std::string::npos) << documents.back();
  EXPECT_NE(documents.back().find("<object>5000,2500,7500,10000</object>"), std::string::npos) << documents.back();

  // Disconnecting the main stream forgets the track and switches box output off again.
  EXPECT_EQ(camera->Disconnect(0), 0);
  EXPECT_FALSE(camera->metadataSeen.load());
  EXPECT_FALSE(camera->motionBoxesEnabled);
}

// The whole life of a connected camera: the polling thread announces and polls, the host's calls
// come from other threads, and deleting the camera while it streams stops everything first.
TEST_F(EvolutionTest, PollingThreadDrivesMotionAndInputUntilTheCameraGoes) {
  std::unique_ptr<CNetworkCamera> camera(
      static_cast<CNetworkCamera*>(createDevice_2(7, kUser, kPassword, simulator->port(), "127.0.0.1")));
  AlarmRecord alarms;
  MetadataRecord metadata;
  camera->SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  camera->SetMetaDataClbk(&MetadataRecord::onMetadata, &metadata, nullptr);
  camera->SetCapabilities(0, kLevelAndBoxes, 0);
  camera->SetMotionEnabled(1);
  camera->SetIOEnabled(1);
  setStream(*camera, 0, "RTSP", 6, 2);
  {
    std::lock_guard<std::mutex> lock(camera->deviceMutex);
    ASSERT_EQ(camera->Connect(0), 0);
  }
  ASSERT_NE(camera->motionThread.load(), nullptr);
  simulator->camera().setAlarm(true);
  EXPECT_TRUE(alarms.waitForState(0, 1, 5s));
  simulator->camera().setInput(true);
  EXPECT_TRUE(alarms.waitForState(9, 1, 5s));
  // Metadata blocks arrive on another thread while the polling thread runs.
  std::thread delivery([] {
    for (int i = 0; i < 50; ++i)
      fake_protocol::deliverMetadata(0,
                                   "<wsnt:NotificationMessage>Histogram=\"0.5\"</tt:Event></tt:MetaDataStream>", 3);
  });
  delivery.join();
  bool announced = false;
  for (const auto& d : alarms.descriptionsNow()) announced = announced || (d.id == 9 && d.type == 2);
  EXPECT_TRUE(announced);
  camera.reset();  // still connected: the destructor ends the thread and the protocol objects
  EXPECT_EQ(fake_protocol::counts().quits, 1);
}

TEST(EvolutionFactory, ModelsOneAndTwoAreTheEvolutionClasses) {
  std::unique_ptr<CNetworkCamera> mini(
      static_cast<CNetworkCamera*>(createDevice_1(4, kUser, kPassword, 80, "127.0.0.1")));
  std::unique_ptr<CNetworkCamera> evolution(
      static_cast<CNetworkCamera*>(createDevice_2(5, kUser, kPassword, 81, "127.0.0.1")));
  ASSERT_NE(dynamic_cast<CVudiEvoMiniCam*>(mini.get()), nullptr);
  EXPECT_EQ(dynamic_cast<CVudiEvoCam*>(mini.get()), nullptr);
  ASSERT_NE(dynamic_cast<CVudiEvoCam*>(evolution.get()), nullptr);
  for (CNetworkCamera* camera : {mini.get(), evolution.get()}) {
    EXPECT_EQ(camera->metadataWidth, 10000);
    EXPECT_EQ(camera->metadataHeight, 10000);
    EXPECT_FALSE(camera->purgeStaleAlarms);
    EXPECT_FALSE(camera->purgeStaleAux);
    EXPECT_STREQ(camera->userName, kUser);
  }
  EXPECT_EQ(evolution->deviceId, 5);
  EXPECT_EQ(evolution->sigPort, 81);
  EXPECT_EQ(static_cast<CVudiEvoCam*>(evolution.get())->inputCount, 0);
}

}  // namespace
