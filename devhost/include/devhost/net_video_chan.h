#pragma once
// Video channel facet of a camera. Slot order is a binary interface; do not reorder.
#include <cstdint>
#include <string>

#include "common/camera_abi.h"

class INetVideoChan {
 public:
  virtual int32_t SetVideoChannel(int32_t channel, uint32_t index) = 0;  // 0
  virtual int32_t GetVideoChannelIdx(int16_t* channel) = 0;              // 1
  // The string is written only when the result is 0.
  virtual int32_t GetVideoChannelName(std::string& name) = 0;            // 2
  virtual int32_t GetMountingType() = 0;                                 // 3
  virtual int32_t SetMountingType(int32_t value) = 0;                    // 4
  virtual int32_t SetVideoClbk(VideoCallbackFn fn, void* user) = 0;      // 5
  virtual int32_t SET_ChannelBlob(CameraWord a, CameraWord b) = 0;       // 6

 protected:
  ~INetVideoChan() = default;
};
