// "UpgradeStart" and "UpgradeChunk" one request at a time: the session's life, the camera calls,
// the replies for every camera result and for bad input.
#include <gtest/gtest.h>

#include <string>

#include "tests/firmware_upgrade/upgrade_fixture.h"

namespace upgrade_test {
namespace {

using testcam::word;

TEST_F(UpgradeTest, UploadsAFileInChunksAndQuitsTheCameraAfterTheLast) {
  reportWith(0);
  testing::internal::CaptureStdout();
  const Reply start = run("UpgradeStart", startJson());
  expectJson(start, 200, "{\"upgradeGuid\":\"1\"}", 0);
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 2)));
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 3, "true")));
  const std::string console = testing::internal::GetCapturedStdout();

  const auto created = acmeCalls("createDevice_0");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].args[0], 10001u);
  EXPECT_EQ(created[0].args[3], 8080u);
  const auto sent = acmeCalls("FirmwareUpgrade");
  ASSERT_EQ(sent.size(), 3u);
  const uint64_t data = word(chunk().data());
  // data, length, file size, final flag, chunk number
  EXPECT_EQ(sent[0].args, (std::vector<uint64_t>{data, 10, 30, 0, 0, sent[0].args[5]}));
  EXPECT_EQ(sent[1].args, (std::vector<uint64_t>{data, 10, 30, 0, 2, sent[0].args[5]}));
  EXPECT_EQ(sent[2].args, (std::vector<uint64_t>{data, 10, 30, 1, 3, sent[0].args[5]}));
  EXPECT_EQ(acmeCalls("SetFwUploadClbk").size(), 1u);
  EXPECT_EQ(acmeCalls("Quit").size(), 1u);
  EXPECT_EQ(acme_.liveDevices(), 0);

  const std::string line = "Firmware Upload of 10.0.0.7: Error = 0\n";
  EXPECT_EQ(console, line + line + line);
  EXPECT_EQ(console.find("s3cret"), std::string::npos);
  // The upgrade is over: its id is unknown now.
  expectJson(run("UpgradeChunk", chunkJson(1, 4)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
}

TEST_F(UpgradeTest, AFileInOnePiecePassesTheFinalFlagAndStillTakesChunkTwo) {
  reportWith(0);
  expectJson(run("UpgradeStart", startJson("10.0.0.7", ",\"chunkSize\":\"30\"")), 200, "{\"upgradeGuid\":\"1\"}", 0);
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 2, "1")));
  const auto sent = acmeCalls("FirmwareUpgrade");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].args[3], 1u);
}

TEST_F(UpgradeTest, FinalChunkValuesAsText) {
  struct Case {
    const char* value;
    uint64_t passed;
    bool ends;
  };
  const Case cases[] = {{"true", 1, true},  {"TRUE", 1, true},   {"1", 1, true},   {"True", 0, false},
                        {"false", 0, false}, {"FALSE", 0, false}, {"2", 2, false}, {"x", 0, false}};
  reportWith(0);
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    acme_.reset();
    reportWith(0);
    ++id;
    ASSERT_EQ(run("UpgradeStart", startJson("10.0.0." + std::to_string(id))).rc, 0);
    expectOkWithoutBody(run("UpgradeChunk", chunkJson(id, 2, c.value)));
    const auto sent = acmeCalls("FirmwareUpgrade");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].args[3], c.passed);
    const Reply next = run("UpgradeChunk", chunkJson(id, 3, "true"));
    EXPECT_EQ(next.rc, c.ends ? 17 : 0);
  }
}

struct ResultCase {
  int64_t cameraResult;
  int status;
  const char* startBody;
  const char* chunkBody;
};

const ResultCase kResults[] = {
    {201, 401, "{\"error\":\"camera-not-authorized\"}", "{\"error\":\"camera-not-authorized\"}"},
    {202, 500, "{\"error\":\"invalid_file\"}", "{\"error\":\"invalid_file\"}"},
    {200, 500, "{\"error\":\"invalid_file\"}", "{\"error\":\"invalid_file\"}"},
    {28, 500, "{\"error\":\"communication_error\"}", "{\"error\":\"SendTimeout_expired\"}"},
    {42, 500, "{\"error\":\"communication_error\"}", "{\"error\":\"Aborted_by_user\"}"},
    {11, 401, "{\"error\":\"camera-not-authorized\"}", "{\"error\":\"camera-not-authorized\"}"},
    {-1, 500, "{\"error\":\"communication_error\"}", "{\"error\":\"communication_error\"}"},
};

TEST_F(UpgradeTest, CameraFailuresEndTheUpgrade) {
  int id = 0;
  for (const ResultCase& c : kResults) {
    SCOPED_TRACE(c.cameraResult);
    // Refused with the first chunk.
    reportWith(c.cameraResult);
    expectJson(run("UpgradeStart", startJson()), c.status, c.startBody, 7);
    ++id;
    EXPECT_EQ(acme_.liveDevices(), 0);
    expectJson(run("UpgradeChunk", chunkJson(id, 2)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
    // Refused with a later chunk.
    reportWith(0);
    ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
    ++id;
    reportWith(c.cameraResult);
    expectJson(run("UpgradeChunk", chunkJson(id, 2)), c.status, c.chunkBody, 7);
    EXPECT_EQ(acme_.liveDevices(), 0);
    expectJson(run("UpgradeChunk", chunkJson(id, 3)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  }
}

TEST_F(UpgradeTest, WrongChunkNumberEndsTheUpgrade) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  expectJson(run("UpgradeChunk", chunkJson(1, 3)), 400, "{\"error\":\"wrong_chunk_number\"}", 19);
  EXPECT_EQ(acme_.liveDevices(), 0);
  expectJson(run("UpgradeChunk", chunkJson(1, 2)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  EXPECT_EQ(acmeCalls("FirmwareUpgrade").size(), 1u);
}

TEST_F(UpgradeTest, StartRefusesBadMembersWithoutUsingAnId) {
  const std::string base = "\"brand\":\"Acme\",\"model\":\"Model-A\",\"username\":\"admin\",\"IP\":\"10.0.0.7\"";
  struct Case {
    std::string json;
    const char* data;
    int length;
  };
  const char* bytes = chunk().data();
  const Case cases[] = {
      {"{\"model\":\"Model-A\",\"username\":\"admin\",\"IP\":\"10.0.0.7\"}", bytes, 10},
      {"{\"brand\":\"Acme\",\"username\":\"admin\",\"IP\":\"10.0.0.7\"}", bytes, 10},
      {"{\"brand\":\"Acme\",\"model\":\"Model-A\",\"IP\":\"10.0.0.7\"}", bytes, 10},
      {"{\"brand\":\"Acme\",\"model\":\"Model-A\",\"username\":\"admin\"}", bytes, 10},
      {"{" + base + ",\"brand\":\"\"}", bytes, 10},
      {"not json", bytes, 10},
      {"{" + base + ",\"filesize\":\"-5\"}", bytes, 10},
      {"{" + base + ",\"chunkSize\":\"-1\"}", bytes, 10},
      {"{" + base + ",\"filesize\":\"99999999999\"}", bytes, 10},
      {"{" + base + ",\"port\":\"70000\"}", bytes, 10},
      {"{" + base + ",\"port\":\"-1\"}", bytes, 10},
      {"{" + base + "}", nullptr, 10},
      {"{" + base + "}", bytes, -1},
  };
  reportWith(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    expectJson(run("UpgradeStart", c.json, c.data, c.length), 400, "{\"error\":\"invalid_data\"}", 1);
  }
  EXPECT_TRUE(acmeCalls("createDevice_0").empty());
  // No id was used up; the password may be empty and sizes that are not numbers read as 0.
  expectJson(run("UpgradeStart", "{" + base + ",\"filesize\":\"abc\"}"), 200, "{\"upgradeGuid\":\"1\"}", 0);
}

TEST_F(UpgradeTest, ChunkRefusesBadMembersAndKeepsTheUpgrade) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  struct Case {
    std::string json;
    const char* data;
    int length;
  };
  const char* bytes = chunk().data();
  const Case cases[] = {
      {"{}", bytes, 10},
      {"[1]", bytes, 10},
      {"{\"upgradeGuid\":\"1\",\"chunkNumber\":\"2\"}", bytes, 10},
      {"{\"upgradeGuid\":\"0\",\"chunkNumber\":\"2\",\"chunkSize\":\"10\"}", bytes, 10},
      {"{\"upgradeGuid\":\"abc\",\"chunkNumber\":\"2\",\"chunkSize\":\"10\"}", bytes, 10},
      {"{\"upgradeGuid\":\"1\",\"chunkNumber\":\"2\",\"chunkSize\":\"-10\"}", bytes, 10},
      {"{\"upgradeGuid\":\"4294967297\",\"chunkNumber\":\"2\",\"chunkSize\":\"10\"}", bytes, 10},
      {"{\"upgradeGuid\":\"1\",\"chunkNumber\":\"99999999999\",\"chunkSize\":\"10\"}", bytes, 10},
      {chunkJson(1, 2), nullptr, 10},
      {chunkJson(1, 2), bytes, -3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    expectJson(run("UpgradeChunk", c.json, c.data, c.length), 400, "{\"error\":\"invalid_data\"}", 1);
  }
  expectJson(run("UpgradeChunk", chunkJson(7, 2)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 2)));
}

TEST_F(UpgradeTest, UnsupportedDeviceUsesAnId) {
  const std::string other = "{\"brand\":\"Nobody\",\"model\":\"X\",\"username\":\"u\",\"IP\":\"10.0.0.9\"}";
  expectJson(run("UpgradeStart", other), 501, "{\"error\":\"unsupported_device\"}", 1);
  reportWith(0);
  expectJson(run("UpgradeStart", startJson()), 200, "{\"upgradeGuid\":\"2\"}", 0);
}

// The upgrade id's body is written before the camera is made and reached. A later failure whose
// body does not fit the host's buffer replaces it by no body at all, never leaves the id behind.
TEST_F(UpgradeTest, AFailureReplyThatDoesNotFitGoesWithoutBody) {
  constexpr int kBodySize = 24;  // holds {"upgradeGuid":"N"}, no error body
  const std::string unsupported = "{\"brand\":\"Nobody\",\"model\":\"X\",\"username\":\"u\",\"IP\":\"10.0.0.9\"}";
  struct Case {
    const char* what;
    std::string json;
    int64_t cameraResult;
    int status;
    int rc;
  };
  const Case cases[] = {
      {"unsupported device", unsupported, 0, 501, 1},
      {"login refused", startJson("10.0.0.1"), 201, 401, 7},
      {"file refused", startJson("10.0.0.2"), 202, 500, 7},
      {"camera failure", startJson("10.0.0.3"), 7, 500, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reportWith(c.cameraResult);
    const Reply reply = run("UpgradeStart", c.json, chunk().data(), static_cast<int>(chunk().size()), kBodySize);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.rc, c.rc);
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.contentType, "");
  }
  reportWith(0);
  const Reply started = run("UpgradeStart", startJson(), chunk().data(), static_cast<int>(chunk().size()), kBodySize);
  expectJson(started, 200, "{\"upgradeGuid\":\"5\"}", 0);
}

TEST_F(UpgradeTest, TheSameCameraIsBusyUntilItsUpgradeEnds) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson()).rc, 0);
  expectJson(run("UpgradeStart", startJson()), 500, "{\"error\":\"too_many_upgrade_in_progress\"}", 17);
  // Another model text, password or address is another camera, and the busy refusal used no id.
  const std::string otherModel =
      "{\"brand\":\"Acme\",\"model\":\"Model-B\",\"username\":\"admin\",\"password\":\"s3cret\",\"IP\":\"10.0.0.7\"}";
  expectJson(run("UpgradeStart", otherModel), 200, "{\"upgradeGuid\":\"2\"}", 0);
  expectJson(run("UpgradeStart", startJson("10.0.0.7", ",\"password\":\"other\"")), 200, "{\"upgradeGuid\":\"3\"}", 0);
  expectJson(run("UpgradeStart", startJson("10.0.0.8")), 200, "{\"upgradeGuid\":\"4\"}", 0);
  // Once the first upgrade is over the camera takes a new one.
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(1, 2, "true")));
  expectJson(run("UpgradeStart", startJson()), 200, "{\"upgradeGuid\":\"5\"}", 0);
}

TEST_F(UpgradeTest, BrandsReachTheirCameraPlugins) {
  struct Case {
    const char* brand;
    const char* model;
    testcam::Library* lib;
    const char* create;  // the model's factory entry point
    uint64_t port;
  };
  const Case cases[] = {
      {"Oncam", "EVO-05LXD", &grandeye_, "createDevice_0", 8080},
      {"Oncam", "EVO-12", &grandeye_, "createDevice_1", 8080},
      {"Brisvale", "BVC-2100", &quorra_, "createDevice_0", 65535},
      {"Brisvale", "Anything", &quorra_, "createDevice_0", 8080},
      {"acme", "Model-B", &acme_, "createDevice_1", 8080},
  };
  int ip = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.brand) + " " + c.model);
    c.lib->reset();
    c.lib->setResult("FwCallbackResult", 0);
    const std::string json = std::string("{\"brand\":\"") + c.brand + "\",\"model\":\"" + c.model +
                             "\",\"username\":\"u\",\"IP\":\"10.1.0." + std::to_string(++ip) + "\",\"port\":\"8080\"}";
    EXPECT_EQ(run("UpgradeStart", json).status, 200);
    int created = 0;
    for (const testcam::Call& call : c.lib->calls()) {
      if (call.name != c.create) continue;
      ++created;
      EXPECT_EQ(call.args[3], c.port);
    }
    EXPECT_EQ(created, 1);
  }
}

TEST_F(UpgradeTest, NoPortMemberReachesTheCameraOnTheHttpPort) {
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", "{\"brand\":\"Acme\",\"model\":\"Model-A\",\"username\":\"u\",\"IP\":\"10.0.0.7\"}").rc,
            0);
  const auto created = acmeCalls("createDevice_0");
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].args[3], 80u);
}

// Expiry is decided on the file-time clock, which the tests set.
std::atomic<uint64_t> g_now{0};
uint64_t fakeClock() { return g_now.load(); }
constexpr uint64_t kSecond = 10000000;

TEST_F(UpgradeTest, IdleUpgradesExpireOnTheNextStartAfter120Seconds) {
  DevHost::setUpgradeClockForTests(&fakeClock);
  g_now = 1000 * kSecond;
  reportWith(0);
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.1")).rc, 0);  // id 1: idle from its start
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.2")).rc, 0);  // id 2
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(2, 2)));    // idle from t = 1000 s

  g_now = 1119 * kSecond;
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.3")).rc, 0);  // 119 s idle: both stay
  EXPECT_EQ(acme_.liveDevices(), 3);
  g_now = 1121 * kSecond;
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.4")).rc, 0);  // 121 s idle: both expired
  EXPECT_EQ(acme_.liveDevices(), 2);
  expectJson(run("UpgradeChunk", chunkJson(2, 3)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  expectJson(run("UpgradeChunk", chunkJson(1, 2)), 400, "{\"error\":\"wrong_upgradeGuid\"}", 17);
  // An upgrade left after its first chunk does not keep its camera busy for ever.
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.1")).rc, 0);

  // An activity stamp in the future (the clock went back) is left alone.
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(3, 2)));
  g_now = 500 * kSecond;
  ASSERT_EQ(run("UpgradeStart", startJson("10.0.0.5")).rc, 0);
  expectOkWithoutBody(run("UpgradeChunk", chunkJson(3, 3)));
}

}  // namespace
}  // namespace upgrade_test
