#include "panodrv/vudi_evo_camera.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/result_codes.h"
#include "panodrv/http_request.h"
#include "panodrv/replace_token.h"

namespace {
constexpr const char kInputUrl[] = "http://<IP><PORT>/io/input.cgi?timeout=<TIMEOUT>";
constexpr int32_t kInputCapacity = 1024;
constexpr int kInputTimeoutMs = 2000;
// Alarm ids of physical inputs are their index plus 8: input 1 is id 9.
constexpr uint32_t kInputOneAlarm = 9;
constexpr int32_t kTypePhysicalInput = 2;
}  // namespace

CVudiEvoCam::CVudiEvoCam(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                         const char* hostName)
    : CVudiEvoMiniCam(deviceId, userName, password, sigPort, hostName) {}

CVudiEvoCam::~CVudiEvoCam() {
  // The polling thread calls PollInputs and RegisterInputs: it ends before this part goes away.
  quitting.store(1);
  EndMotionThread();
}

int32_t CVudiEvoCam::PollInputs() {
  const std::string port = sigPort != 0 ? ":" + std::to_string(sigPort) : std::string();
  const std::string url =
      panodrv::FillTemplate(kInputUrl, {{"<IP>", ipText}, {"<PORT>", port}, {"<TIMEOUT>", "10000"}});

  std::vector<char> answer(kInputCapacity);
  int32_t length = kInputCapacity;
  int32_t headerLength = 0;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  const int result = panodrv::HttpRequest(url.c_str(), userName, password, answer.data(), &length, &headerLength,
                                          &connection, panodrv::kHttpReadUntilComplete, 1, kInputTimeoutMs);
  panodrv::CloseSocket(connection);
  if (result == 0) return kResultSuccess;
  const std::string_view text(answer.data(), length > 0 && length < kInputCapacity ? length : 0);
  if (text.find("IO data unavailable") != std::string_view::npos) return kResultInvalidData;
  const size_t at = text.find("state0:");
  if (at == std::string_view::npos || at + 7 >= text.size()) return kResultSuccess;
  const char level = text[at + 7];
  if (level == 'H') SetAlarmState(kInputOneAlarm, 1, 0, 0, 0);
  if (level == 'L') SetAlarmState(kInputOneAlarm, 0, 0, 0, 0);
  return kResultSuccess;
}

int32_t CVudiEvoCam::RegisterInputs() {
  // Announced once: the camera's entries are never purged, so they need no refreshing.
  if (inputCount >= kPhysicalInputs) return kResultSuccess;
  for (int32_t index = 1; index <= kPhysicalInputs; ++index) {
    const std::string name = "Physical connector " + std::to_string(index);
    RegisterAlarmInput(static_cast<uint32_t>(index), name.c_str(), kTypePhysicalInput, 0);
  }
  inputCount = kPhysicalInputs;
  return kResultSuccess;
}
