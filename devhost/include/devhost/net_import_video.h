#pragma once
// Import facet of a camera: video recorded on the camera. Slot order is a binary interface; do not
// reorder.
#include <cstdint>

#include "common/camera_abi.h"

class INetImportVideo {
 public:
  virtual int32_t SetImportClbk(CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn fn,
                                void* user) = 0;                                                  // 0
  virtual int32_t StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                              CameraWord a6, CameraWord a7, CameraWord a8) = 0;                   // 1
  virtual int32_t SetImportBandwidth(int32_t importId, int32_t kbps) = 0;                         // 2
  virtual int32_t AbortImport(int32_t importId) = 0;                                              // 3
  virtual int32_t ImportCamRemoteRecording(int32_t a, int32_t b) = 0;                             // 4

 protected:
  ~INetImportVideo() = default;
};
