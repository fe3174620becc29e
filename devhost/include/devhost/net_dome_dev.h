#pragma once
// Pan-tilt-zoom dome facet of a camera. Slot order is a binary interface; do not reorder.
#include <cstdint>

#include "common/camera_abi.h"

class INetDomeDev {
 public:
  virtual int32_t SetDomeDataClbk(DomeDataCallbackFn fn, void* user) = 0;  // 0
  virtual int32_t Stop() = 0;                                              // 1
  virtual int32_t Move(int32_t direction, int32_t speed) = 0;              // 2
  virtual int32_t StopPanTilt() = 0;                                       // 3
  virtual int32_t Zoom(int32_t type, int32_t speed) = 0;                   // 4
  virtual int32_t SavePreset(int32_t preset) = 0;                          // 5
  virtual int32_t GoToPreset(int32_t preset) = 0;                          // 6
  virtual int32_t SetDomeAuxState(int32_t a, uint32_t b) = 0;              // 7
  virtual int32_t SetAutoIris(int32_t value) = 0;                          // 8
  virtual int32_t IncIris(int32_t a, int32_t b) = 0;                       // 9
  virtual int32_t SetAutoFocus(int32_t value) = 0;                         // 10
  virtual int32_t IncFocus(int32_t a, int32_t b) = 0;                      // 11
  virtual int32_t SetWiperState(int32_t value) = 0;                        // 12
  // Tour operations 18 and 17 of the plugin's PtzTour.
  virtual int32_t PtzTour18(int32_t a, int32_t b) = 0;                     // 13
  virtual int32_t PtzTour17(int32_t a, int32_t b) = 0;                     // 14
  virtual int32_t SendOSDCommand(int32_t value) = 0;                       // 15
  virtual int32_t SetWashDome(int32_t value) = 0;                          // 16
  virtual int32_t SetThermalDome(int32_t value) = 0;                       // 17
  virtual int32_t ScrollThermalDome() = 0;                                 // 18

 protected:
  ~INetDomeDev() = default;
};
