#pragma once
// Device classes shared by every library of the layer; each library carries its own copy.
#include <cstring>


enum DeviceClass : int {
  kDeviceClassUnknown = 0,
  kDeviceClassCodec = 1,
  kDeviceClassCamera = 2,
  kDeviceClassNvrVms = 3,
  kDeviceClassMonitor = 4,
  kDeviceClassIoBoard = 5,
  kDeviceClassFixedDome = 6,
  kDeviceClassPtzDome = 7,
};

static constexpr const char* const kDeviceClassNames[] = {
    "Unknown", "Codec", "Camera", "NVR/VMS", "Monitor", "I/O Board", "Fixed Dome", "PTZ Dome",
};

static constexpr int kDeviceClassCount = static_cast<int>(sizeof(kDeviceClassNames) / sizeof(kDeviceClassNames[0]));
static_assert(kDeviceClassCount == 8, "device classes 0 to 7 have a name");

// The name of a device-class number; null outside 0 to 7.
static inline const char* deviceClassName(int deviceClass) {
  return deviceClass >= 0 && deviceClass < kDeviceClassCount ? kDeviceClassNames[deviceClass] : nullptr;
}

// The number whose name equals the text exactly (case matters); -1 when none does. Callers
// decide what an unknown text stands for.
static inline int deviceClassFromName(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kDeviceClassCount; ++i) {
    if (std::strcmp(name, kDeviceClassNames[i]) == 0) return i;
  }
  return -1;
}
