// Evolution cameras facing answers no sound camera sends: texts that would break the device
// record, answers larger than the buffers, zero bytes and cut-off values.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/host_records.h"
#include "panodrv/vudi_evo_camera.h"
#include "panodrv/vudi_evo_mini_camera.h"
#include "tests/support/http_test_server.h"

namespace {

using devhost_test::HttpScript;
using devhost_test::HttpTestServer;
using devhost_test::httpAnswer;
using host_records::AlarmRecord;

TEST(EvolutionHostile, IdentityValuesCannotBreakTheDeviceRecord) {
  HttpTestServer server(HttpScript::answer(
      httpAnswer("cameraname=lobby\",\"ModelId\":\"9\\\r\nmacaddress=00:16:2c:00:00:02\r\n"
                 "softwareversion=3.0\r\nhwmodel=EVO-12N\x01\r\n")));
  CVudiEvoMiniCam camera(1, "u", "p", server.port(), "127.0.0.1");
  ASSERT_EQ(camera.Identify(), 0);
  EXPECT_EQ(camera.macAddress, "00:16:2c:00:00:02");  // the "\r" of the line ending is not kept
  EXPECT_EQ(camera.firmwareVersion, "3.0");
  EXPECT_EQ(camera.modelName, "Evolution 12");
  EXPECT_EQ(camera.deviceRecord,
            "{\n\"MAC\":\"00:16:2c:00:00:02\",\n\"ManufacturerId\":\"3\",\n\"ModelId\":\"1\",\n\"SubModelId\":\"3\",\n"
            "\"HostName\":\"lobby\\\",\\\"ModelId\\\":\\\"9\\\\\"\n}");
}

TEST(EvolutionHostile, AnswersLargerThanTheBuffersAreCutSafely) {
  const std::string padding(5000, 'a');
  HttpTestServer server(HttpScript::answer(httpAnswer("hwmodel=EVO-05L\ncameraname=" + padding + "\n")));
  CVudiEvoCam camera(1, "u", "p", server.port(), "127.0.0.1");
  ASSERT_EQ(camera.Identify(), 0);
  EXPECT_EQ(camera.modelName, "Evolution Mini");
  EXPECT_NE(camera.deviceRecord.find("\"HostName\":\"\""), std::string::npos);  // cut off: no line feed

  AlarmRecord alarms;
  camera.SetAlarmClbk(&AlarmRecord::onDescription, &AlarmRecord::onState, &alarms, nullptr);
  camera.RegisterMotionAreas();
  camera.RegisterInputs();
  // A motion push of zero bytes and noise beyond the buffer, with the state after the cut.
  server.setDefaultScript(HttpScript()
                              .readRequest()
                              .send("HTTP/1.0 200 OK\r\n\r\n" + std::string(10, '\0') + padding + "alarm=1\r\n")
                              .hold());
  EXPECT_EQ(camera.PollMotionData(), 0);
  EXPECT_TRUE(alarms.statesNow().empty());
  // The state text split by a zero byte is not the state.
  server.setDefaultScript(HttpScript::answer(httpAnswer(std::string("state0:\0H", 9))));
  EXPECT_EQ(camera.PollInputs(), 0);
  server.setDefaultScript(HttpScript::answer(httpAnswer("x state0:")));
  EXPECT_EQ(camera.PollInputs(), 0);
  server.setDefaultScript(HttpScript::answer(httpAnswer(padding + "state0:H")));
  EXPECT_EQ(camera.PollInputs(), 0);
  server.setDefaultScript(HttpScript::answer(httpAnswer("state0:Q")));
  EXPECT_EQ(camera.PollInputs(), 0);
  EXPECT_TRUE(alarms.statesNow().empty());
  server.setDefaultScript(HttpScript::answer(httpAnswer("state0:H\r\n")));
  EXPECT_EQ(camera.PollInputs(), 0);
  ASSERT_EQ(alarms.statesNow().size(), 1u);
  EXPECT_EQ(alarms.statesNow()[0].id, 9u);
  server.stop();
}

TEST(EvolutionHostile, AMotionConnectionThatClosesIsReopenedAfterFiveFailures) {
  HttpTestServer server(HttpScript().readRequest().send("HTTP/1.0 200 OK\r\n\r\nalarm=0\r\n").close());
  CVudiEvoMiniCam camera(1, "u", "p", server.port(), "127.0.0.1");
  EXPECT_EQ(camera.PollMotionData(), 0);
  ASSERT_NE(camera.motionSocket, panodrv::kInvalidSocket);
  int failures = 0;
  while (camera.motionSocket != panodrv::kInvalidSocket && failures < 10) {
    if (camera.PollMotionData() == 7) ++failures;
  }
  EXPECT_EQ(failures, 5);
  EXPECT_EQ(camera.motionFailures, 5);
  EXPECT_EQ(camera.PollMotionData(), 0);  // a new connection, a new request
  EXPECT_EQ(server.requests().size(), 2u);
  if (camera.motionSocket != panodrv::kInvalidSocket) panodrv::CloseSocket(camera.motionSocket);
}

}  // namespace
