#pragma once
// CVudiEvoCam: the "Evolution" camera. It is an Evo-Mini with one physical input, announced as
// "Physical connector 1" (alarm id 9) and polled over "io/input.cgi".
#include <cstdint>

#include "panodrv/vudi_evo_mini_camera.h"

class CVudiEvoCam : public CVudiEvoMiniCam {
 public:
  // The camera has a single input connector.
  static constexpr int32_t kPhysicalInputs = 1;

  CVudiEvoCam(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
              const char* hostName);
  ~CVudiEvoCam() override;

  int32_t PollInputs() override;
  int32_t RegisterInputs() override;

  // Inputs announced so far; the polling thread alone touches it.
  int32_t inputCount = 0;
};
