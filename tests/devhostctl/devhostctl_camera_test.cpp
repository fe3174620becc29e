// devhostctl camera as a user runs it: against the camera simulator, the password taken from the
// environment and never shown, and with the option errors a user meets.
#include <gtest/gtest.h>

#include <string>

#include "camsim/simulator.h"
#include "tool_run.h"

namespace {

using devhostctl_test::run;
using devhostctl_test::words;

// A text that won't turn up in the output by chance, so finding it means the password was printed.
constexpr char kPassword[] = "Zq7-unshown-secret";

TEST(DevhostctlCamera, StreamsSendsPresetAndPanAndNeverShowsThePassword) {
  camsim::Config config;
  config.user = "viewer";
  config.password = kPassword;
  config.ringFrames = 4;
  camsim::Simulator simulator(config);
  simulator.start();

  const auto result = run(words("camera --vendor Grandeye --model Halocam --address " + simulator.hostPort() +
                                " --user viewer --seconds 1.5 --preset 4"),
                          {std::string("DEVHOSTCTL_PASSWORD=") + kPassword});
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("first frame: codec 8, key frame 1"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("Connect(0): 0"), std::string::npos);
  EXPECT_NE(result.output.find("GoToPreset(4): 0"), std::string::npos);
  EXPECT_NE(result.output.find("Disconnect(0): 0"), std::string::npos);
  EXPECT_EQ(result.output.find(kPassword), std::string::npos);

  // Preset 4 of the command reaches the camera as 5, one higher. If no preset was viewed, value_or
  // gives -1 and the check fails.
  EXPECT_EQ(simulator.camera().lastViewedPreset(0).value_or(-1), 5);
  bool panned = false;
  for (const camsim::LoggedRequest& request : simulator.log().withPath("/com/ptz.cgi")) {
    // No option asks for this pan; the command sends it on its own. The query is compared whole,
    // and one match among the requests to this path is enough.
    panned = panned || request.query == "camera=0&rtilt=0.0&rpan=-2.0";
  }
  EXPECT_TRUE(panned);
  // One refused request, such as a failed login, fails the test even if the stream came through.
  for (const camsim::LoggedRequest& request : simulator.log().snapshot()) EXPECT_EQ(request.status, 200u);
}

TEST(DevhostctlCamera, AWrongLoginStreamsNothingAndFails) {
  camsim::Config config;
  config.password = kPassword;
  camsim::Simulator simulator(config);
  simulator.start();
  const auto result =
      run(words("camera --address " + simulator.hostPort() + " --user admin --password wrong --seconds 0.5"));
  EXPECT_NE(result.status, 0) << result.output;
  // The password given is itself the word "wrong", so an error message that uses this word would
  // fail here too.
  EXPECT_EQ(result.output.find("wrong"), std::string::npos) << result.output;
}

TEST(DevhostctlCamera, OptionErrorsAreNamed) {
  struct Case {
    const char* arguments;
    const char* message;
  };
  // The last row gives no --vendor, so its message also shows Grandeye as the default. Port 0 lies
  // just below the allowed range, and --seconds at the end of the line has no word left to take.
  const Case cases[] = {
      {"", "--address HOST[:PORT] is required"},
      {"--address 127.0.0.1:0", "the port of --address must be 1 to 65535"},
      {"--address 127.0.0.1:80 --seconds", "--seconds needs a value"},
      {"--address 127.0.0.1:80 --seconds -3", "--seconds wants a number"},
      {"--address 127.0.0.1:80 --frobnicate", "unknown option '--frobnicate'"},
      {"--address 127.0.0.1:80 --model Nothing", "no camera model 'Grandeye' / 'Nothing'"},
  };
  for (const Case& c : cases) {
    const auto result = run(words(std::string("camera ") + c.arguments));
    EXPECT_EQ(result.status, 1) << c.arguments;
    EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
  }
}

}  // namespace
