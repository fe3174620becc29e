// The model factory: one createDevice entry point per model, each answering a new camera object
// as the device handle the other camera entry points take.
#include <type_traits>

#include "common/camera_abi.h"
#include "panodrv/grandeye_camera.h"
#include "panodrv/network_camera.h"
#include "panodrv/vudi_evo_camera.h"
#include "panodrv/vudi_evo_mini_camera.h"

// Model 0, "Halocam".
DH_ENTRY CameraHandle DH_CDECL createDevice_0(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return static_cast<CNetworkCamera*>(
      new CGrandeyeCamera(static_cast<int32_t>(id), user, password, port, address));
}

// Model 1, "Evo-Mini".
DH_ENTRY CameraHandle DH_CDECL createDevice_1(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return static_cast<CNetworkCamera*>(
      new CVudiEvoMiniCam(static_cast<int32_t>(id), user, password, port, address));
}

// Model 2, "Evolution".
DH_ENTRY CameraHandle DH_CDECL createDevice_2(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return static_cast<CNetworkCamera*>(new CVudiEvoCam(static_cast<int32_t>(id), user, password, port, address));
}

static_assert(std::is_same_v<decltype(&createDevice_0), CreateDeviceFn>);
static_assert(std::is_same_v<decltype(&createDevice_1), CreateDeviceFn>);
static_assert(std::is_same_v<decltype(&createDevice_2), CreateDeviceFn>);
