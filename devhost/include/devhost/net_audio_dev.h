#pragma once
// Audio facet of a camera. Slot order is a binary interface; do not reorder.
#include <cstdint>

#include "common/camera_abi.h"

class INetAudioDev {
 public:
  virtual int32_t SetAudioChannel(const char* channel) = 0;                    // 0
  virtual int32_t SetAudioClbk(AudioCallbackFn fn, void* user) = 0;            // 1
  virtual int32_t SendTalk(CameraWord a, CameraWord b, CameraWord c) = 0;      // 2
  virtual int32_t TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c) = 0;  // 3

 protected:
  ~INetAudioDev() = default;
};
