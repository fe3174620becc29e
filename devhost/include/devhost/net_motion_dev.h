#pragma once
// Motion facet of a camera. Slot order is a binary interface; do not reorder.
#include <cstdint>

class INetMotionDev {
 public:
  virtual int32_t SetMotionEnabled(int32_t flag) = 0;  // 0

 protected:
  ~INetMotionDev() = default;
};
