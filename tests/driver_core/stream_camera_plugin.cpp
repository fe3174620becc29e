// A camera plugin built only for tests: panodrv's camera core and flat entry points with a test
// camera class standing in for the models. Each stream whose protocol text is set is carried by
// the protocol plugin of that name, so a test drives the whole road: host, devhost, this plugin,
// the protocol wrapper, a protocol plugin, and back.
#include <cstdio>
#include <memory>
#include <string>

#include "common/camera_abi.h"
#include "panodrv/comm_prot_wrap.h"
#include "panodrv/network_camera.h"

namespace {

class StreamCamera : public CNetworkCamera {
 public:
  using CNetworkCamera::CNetworkCamera;
  ~StreamCamera() override { EndMotionThread(); }

  // Builds a protocol object for every stream whose settings changed, as the camera classes do.
  int32_t UpdateData() override {
    for (uint32_t i = 0; i < kStreamCount; ++i) {
      if (streams[i] == committedStreams[i] && streamUrls[i] == builtUrls[i] && !addressChanged) continue;
      builtUrls[i] = streamUrls[i];
      if (streams[i].protocol.empty()) {
        SetConnection(i, nullptr);
        continue;
      }
      std::unique_ptr<CNC_CommProtWrap> protocol =
          CreateProtocolWrap(ipAddress, 0, streams[i].protocol.c_str(), userName, password, streamUrls[i].c_str(),
                             streams[i].port, 0, &CNetworkCamera::OnStreamData, static_cast<int32_t>(i), this);
      SetConnection(i, std::shared_ptr<INC_CommProtocol>(std::move(protocol)));
    }
    return CNetworkCamera::UpdateData();
  }

 private:
  std::string builtUrls[kStreamCount];
};

void writeText(char* buffer, int32_t size, const char* text) {
  if (buffer != nullptr && size > 0) std::snprintf(buffer, static_cast<size_t>(size), "%s", text);
}

CameraHandle create(uint32_t id, const char* user, const char* password, uint16_t port, const char* address) {
  return new StreamCamera(static_cast<int32_t>(id), user, password, port, address);
}

}  // namespace

DH_ENTRY void DH_CDECL GetDeviceVendor(char* buffer, int32_t size) { writeText(buffer, size, "DriverCoreTest"); }
DH_ENTRY void DH_CDECL GetDeviceModel_0(char* buffer, int32_t size) { writeText(buffer, size, "Streams-0"); }
DH_ENTRY void DH_CDECL GetDeviceModel_1(char* buffer, int32_t size) { writeText(buffer, size, "Streams-1"); }
DH_ENTRY void DH_CDECL GetDeviceModel_2(char* buffer, int32_t size) { writeText(buffer, size, "Streams-2"); }
DH_ENTRY int32_t DH_CDECL GetXmlDesc_0(const void** data, int32_t* size) {
  *data = nullptr;
  *size = 0;
  return 0;
}
DH_ENTRY int32_t DH_CDECL GetXmlDesc_1(const void** data, int32_t* size) { return GetXmlDesc_0(data, size); }
DH_ENTRY int32_t DH_CDECL GetXmlDesc_2(const void** data, int32_t* size) { return GetXmlDesc_0(data, size); }
DH_ENTRY CameraHandle DH_CDECL createDevice_0(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return create(id, user, password, port, address);
}
DH_ENTRY CameraHandle DH_CDECL createDevice_1(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return create(id, user, password, port, address);
}
DH_ENTRY CameraHandle DH_CDECL createDevice_2(uint32_t id, const char* user, const char* password, uint16_t port,
                                              const char* address) {
  return create(id, user, password, port, address);
}
