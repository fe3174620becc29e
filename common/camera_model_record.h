#pragma once
// The host's view of one supported camera model, as EnumDev and enumCameraModels list it. The
// pointers refer to the manager's model entry and to the plugin's memory and stay valid while
// the model stays registered.
#include <cstdint>

struct CDeviceDescr {
  const char* vendor;
  const char* model;
  const void* xmlDesc;  // the model's capability description, not NUL-terminated
  int32_t xmlSize;      // its size in bytes
};
static_assert(sizeof(CDeviceDescr) == 4 * sizeof(void*), "vendor, model, description and its size");
