// The Halocam's motion pushes on its kept "io/motiondata.cgi" connection, as any camera may send
// them and cut anywhere: each poll sets the motion alarm and level the text after the header
// says, the connection stays while data comes and is dropped once the camera closed it.
//
// Input: the answer and its cuts.
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/camera_answers.h"
#include "fuzz/support/check.h"
#include "panodrv/grandeye_camera.h"

namespace {

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "pw";

int32_t alarmState(CNetworkCamera& camera) {
  std::lock_guard<std::mutex> lock(camera.alarmMutex);
  const auto found = camera.alarmEntries.find(0);
  FUZZ_CHECK(found != camera.alarmEntries.end(), "the motion area is not announced");
  return found->second.state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const std::vector<std::string> pieces = fuzz_support::readPieces(in, 8);
  const std::vector<fuzz_support::HttpCall> calls = fuzz_support::keptConnectionCalls(pieces, 1024, 0);
  {
    CGrandeyeCamera camera(1, kUser, kPassword, fuzz_support::cameraPeer().port(), "127.0.0.1");
    camera.RegisterMotionAreas();
    fuzz_support::cameraPeer().arm({pieces, true});
    int32_t state = 0;
    for (const fuzz_support::HttpCall& call : calls) {
      const int32_t result = camera.PollMotionData();
      FUZZ_CHECK(result == (call.result != 0 ? 0 : 7), "poll result %d for a read of result %d", result, call.result);
      if (call.result != 0 && call.length > 0) {
        const size_t skip = call.headerLength > 0 && call.headerLength <= call.length ? call.headerLength : 0;
        // The push is read as a text: it ends at its first zero byte.
        const std::string text(call.data.c_str() + skip);
        if (text.find("alarm=1") != std::string::npos) {
          state = 1;
        } else if (text.find("alarm=0") != std::string::npos) {
          state = 0;
        }
      }
      FUZZ_CHECK(alarmState(camera) == state, "motion state %d, expected %d", alarmState(camera), state);
      const bool kept = call.result != 0 && call.length > 0;
      FUZZ_CHECK((camera.motionSocket != panodrv::kInvalidSocket) == kept, "connection %s after a read of %d bytes",
                 kept ? "dropped" : "kept", call.length);
    }
  }
  fuzz_support::expectRequest(fuzz_support::cameraPeer().finish(), "/io/motiondata.cgi", kUser, kPassword);
  return 0;
}
