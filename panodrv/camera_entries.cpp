// The flat camera entry points of panodrv. Each one calls one virtual operation of the camera
// object behind the handle (so a camera class's override runs) or reads one of its fields. The
// handle is the pointer createDevice_N returned; it is not checked. Only Connect, the second half
// of Disconnect, DeviceConnect, DeviceDisconnect and UpdateData are serialised by the camera's
// deviceMutex; everything else runs unlocked on the caller's thread.
#include <mutex>
#include <type_traits>

#include "common/camera_abi.h"
#include "common/result_codes.h"
#include "panodrv/network_camera.h"

namespace {

inline CNetworkCamera* camera(void* handle) { return static_cast<CNetworkCamera*>(handle); }

// Nothing unwinds into the host, which calls through a C interface: an exception (no thread or no
// memory to be had) answers `failure` instead, "Internal Error" unless the result means something
// else. The operations themselves leave the camera as it was when they give up.
template <class Operation>
int32_t guarded(Operation operation, int32_t failure = kResultInternalError) noexcept {
  try {
    return static_cast<int32_t>(operation());
  } catch (...) {
    return failure;
  }
}

template <class Operation>
int32_t underDeviceMutex(void* handle, Operation operation) noexcept {
  return guarded([&] {
    CNetworkCamera* self = camera(handle);
    std::lock_guard<std::mutex> lock(self->deviceMutex);
    return operation(self);
  });
}

const char kEmptyText[] = "";

}  // namespace

// ---- Operations ----

DH_ENTRY int32_t DH_CDECL GetDeviceInformation(char* vendor, char* model, char* firmware, char* mac, char* record,
                                               void* handle) {
  return guarded([&] { return camera(handle)->GetDeviceInformation(vendor, model, firmware, mac, record); });
}

DH_ENTRY int32_t DH_CDECL SetVideoClbk(VideoCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetVideoClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetAudioClbk(AudioCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetAudioClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetDisconnectClbk(DisconnectCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetDisconnectClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetDomeDataClbk(DomeDataCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetDomeDataClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetAlarmClbk(AlarmDescriptionCallbackFn descriptionFn, AlarmStateCallbackFn stateFn,
                                       void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetAlarmClbk(descriptionFn, stateFn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetAuxClbk(AuxDescriptionCallbackFn descriptionFn, AuxStateCallbackFn stateFn, void* user,
                                     void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetAuxClbk(descriptionFn, stateFn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetMetaDataClbk(MetadataCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetMetaDataClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetConfigChangedClbk(fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetFwUploadClbk(FwUploadCallbackFn fn, void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetFwUploadClbk(fn, user, context);
    return 0;
  });
}

DH_ENTRY int32_t DH_CDECL DeviceConnect(void* handle) {
  return underDeviceMutex(handle, [](CNetworkCamera* self) { return self->DeviceConnect(); });
}
DH_ENTRY int32_t DH_CDECL DeviceSetToDisconnect(void* handle) {
  return guarded([&] { return camera(handle)->DeviceSetToDisconnect(); });
}
DH_ENTRY int32_t DH_CDECL DeviceDisconnect(void* handle) {
  return underDeviceMutex(handle, [](CNetworkCamera* self) { return self->DeviceDisconnect(); });
}

DH_ENTRY int32_t DH_CDECL Connect(void* handle, uint32_t index) {
  return underDeviceMutex(handle, [index](CNetworkCamera* self) { return self->Connect(index); });
}
DH_ENTRY int32_t DH_CDECL SetToDisconnect(void* handle, uint32_t index) {
  return guarded([&] {
    camera(handle)->SetToDisconnect(index);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL Disconnect(void* handle, uint32_t index) {
  // Tell a reader blocked in the protocol object to stop before waiting for the lock, which a
  // Connect of another stream may hold.
  guarded([&] {
    camera(handle)->SetToDisconnect(index);
    return 0;
  });
  return underDeviceMutex(handle, [index](CNetworkCamera* self) { return self->Disconnect(index); });
}
DH_ENTRY int32_t DH_CDECL ForceKeyFrame(void* handle, uint32_t index) {
  return guarded([&] { return camera(handle)->ForceKeyFrame(index); });
}
DH_ENTRY int32_t DH_CDECL IsConnected(void* handle, uint32_t index) {
  return guarded([&] { return camera(handle)->IsConnected(index); }, 0);
}
DH_ENTRY int32_t DH_CDECL IsCamConnected(void* handle) {
  return guarded([&] { return camera(handle)->IsCamConnected() ? 1 : 0; }, 0);
}

DH_ENTRY int32_t DH_CDECL Quit(void* handle) {
  CNetworkCamera* self = camera(handle);
  // The camera goes whatever its disconnect ran into.
  guarded([&] { return self->DeviceDisconnect(); });
  guarded([&] {
    self->Quit();
    return 0;
  });
  delete self;
  return 0;
}

DH_ENTRY int32_t DH_CDECL SetCodec(int32_t codec, uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->SetCodec(codec, index); });
}
DH_ENTRY int32_t DH_CDECL SetResolution(const char* text, uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->SetResolution(text, index); });
}
DH_ENTRY int32_t DH_CDECL SetProtocol(const char* text, uint32_t index, void* handle) {
  guarded([&] { return camera(handle)->SetProtocol(text, index); });
  return 1;
}
DH_ENTRY int32_t DH_CDECL SetUrl(const char* url, uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->SetUrl(url, index); });
}
DH_ENTRY int32_t DH_CDECL SetVideoChannel(int32_t channel, uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->SetVideoChannel(static_cast<int16_t>(channel), index); });
}
DH_ENTRY int32_t DH_CDECL SetAudioChannel(const char* text, void* handle) {
  return guarded([&] { return camera(handle)->SetAudioChannel(text); });
}
DH_ENTRY int32_t DH_CDECL SetAddInfo(int32_t value, uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->SetAddInfo(value, index); });
}
DH_ENTRY int32_t DH_CDECL SetMountingType(int32_t type, void* handle) {
  return guarded([&] { return camera(handle)->SetMountingType(type); });
}
DH_ENTRY int32_t DH_CDECL SetErrorLogClbk(ErrorLogCallbackFn fn, void* user, void* handle) {
  return guarded([&] {
    camera(handle)->SetErrorLogClbk(fn, user);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL UpdateData(void* handle) {
  return underDeviceMutex(handle, [](CNetworkCamera* self) { return self->UpdateData(); });
}
DH_ENTRY int32_t DH_CDECL SetMotionEnabled(int32_t on, void* handle) {
  return guarded([&] {
    camera(handle)->SetMotionEnabled(on);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SendMsg(int32_t a, int32_t b, void* handle) {
  return guarded([&] { return camera(handle)->SendMsg(a, b); });
}

DH_ENTRY int32_t DH_CDECL Stop(void* handle) {
  return guarded([&] { return camera(handle)->Stop(); });
}
DH_ENTRY int32_t DH_CDECL Move(int32_t direction, int32_t speed, void* handle) {
  return guarded([&] { return camera(handle)->Move(direction, static_cast<uint32_t>(speed)); });
}
DH_ENTRY int32_t DH_CDECL StopPanTilt(void* handle) {
  return guarded([&] { return camera(handle)->SetPanTiltSpeed(0, 0); });
}
DH_ENTRY int32_t DH_CDECL Zoom(int32_t type, int32_t speed, void* handle) {
  return guarded([&] { return camera(handle)->Zoom(type, speed); });
}
DH_ENTRY int32_t DH_CDECL SetAutoIris(int32_t on, void* handle) {
  return guarded([&] { return camera(handle)->SetAutoIris(on); });
}
DH_ENTRY int32_t DH_CDECL IncIris(int32_t type, int32_t step, void* handle) {
  return guarded([&] { return camera(handle)->IncIris(type, step); });
}
DH_ENTRY int32_t DH_CDECL SetAutoFocus(int32_t on, void* handle) {
  return guarded([&] { return camera(handle)->SetAutoFocus(on); });
}
DH_ENTRY int32_t DH_CDECL IncFocus(int32_t type, int32_t step, void* handle) {
  return guarded([&] { return camera(handle)->IncFocus(type, step); });
}
DH_ENTRY int32_t DH_CDECL SavePreset(int32_t preset, void* handle) {
  return guarded([&] { return camera(handle)->SavePreset(preset); });
}
DH_ENTRY int32_t DH_CDECL GoToPreset(int32_t preset, void* handle) {
  return guarded([&] { return camera(handle)->GoToPreset(preset); });
}
DH_ENTRY int32_t DH_CDECL SetDomeAuxState(int32_t a, uint32_t b, void* handle) {
  return guarded([&] { return camera(handle)->SetDomeAuxState(a, b); });
}
DH_ENTRY int32_t DH_CDECL SetWiperState(int32_t a, void* handle) {
  return guarded([&] { return camera(handle)->SetWiperState(a); });
}
DH_ENTRY int32_t DH_CDECL SetWashDome(int32_t a, void* handle) {
  return guarded([&] { return camera(handle)->SetWashDome(a); });
}
DH_ENTRY int32_t DH_CDECL SendOSDCommand(int32_t a, void* handle) {
  return guarded([&] { return camera(handle)->SendOSDCommand(a); });
}
DH_ENTRY int32_t DH_CDECL SetThermalDome(int32_t a, void* handle) {
  return guarded([&] { return camera(handle)->SetThermalDome(a); });
}
DH_ENTRY int32_t DH_CDECL ScrollThermalDome(void* handle) {
  return guarded([&] { return camera(handle)->ScrollThermalDome(); });
}

DH_ENTRY int32_t DH_CDECL GetVideoPort(uint32_t index, void* handle) {
  return guarded([&] { return camera(handle)->GetVideoPort(index); }, 0);
}
DH_ENTRY int32_t DH_CDECL SetVideoPort(uint32_t port, uint32_t index, void* handle) {
  return guarded([&] {
    camera(handle)->SetVideoPort(static_cast<uint16_t>(port), index);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b, void* handle) {
  return guarded([&] {
    camera(handle)->SetCapabilities(a, uint64_t{maskHigh} << 32 | maskLow, b);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetIOEnabled(int32_t on, void* handle) {
  return guarded([&] {
    camera(handle)->SetIOEnabled(on);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL SetAuxValue(int32_t a, int32_t b, void* handle) {
  return guarded([&] { return camera(handle)->SetAuxValue(a, b); });
}
DH_ENTRY int32_t DH_CDECL GetConfigInfo(CameraWord a, CameraWord b, CameraWord c, void* handle) {
  return guarded([&] { return camera(handle)->GetConfigInfo(a, b, c); });
}
DH_ENTRY int32_t DH_CDECL SendTalk(CameraWord a, CameraWord b, CameraWord c, void* handle) {
  return guarded([&] { return camera(handle)->SendTalk(a, b, c); });
}
DH_ENTRY int32_t DH_CDECL TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c, void* handle) {
  return guarded([&] { return camera(handle)->TalkTurnOnOff(a, b, c); });
}
DH_ENTRY int32_t DH_CDECL PtzTour(int32_t code, int32_t a, int32_t b, void* handle) {
  return guarded([&] { return camera(handle)->PtzTour(code, a, b); });
}
DH_ENTRY int32_t DH_CDECL SET_DeviceBlob(CameraWord a, CameraWord b, void* handle) {
  return guarded([&] { return camera(handle)->SET_DeviceBlob(a, b); });
}
DH_ENTRY int32_t DH_CDECL SET_ChannelBlob(CameraWord a, CameraWord b, void* handle) {
  return guarded([&] { return camera(handle)->SET_ChannelBlob(a, b); });
}
DH_ENTRY int32_t DH_CDECL SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c, void* handle) {
  return guarded([&] { return camera(handle)->SET_EncoderBlob(a, b, c); });
}
DH_ENTRY int32_t DH_CDECL SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c, void* handle) {
  return guarded([&] { return camera(handle)->SET_ProtocolBlob(a, b, c); });
}
DH_ENTRY int32_t DH_CDECL GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                                           CameraWord f, void* handle) {
  return guarded([&] { return camera(handle)->GetConfiguration(a, b, c, d, e, f); });
}
DH_ENTRY int32_t DH_CDECL SendConfiguration(CameraWord a, CameraWord b, void* handle) {
  return guarded([&] { return camera(handle)->SendConfiguration(a, b); });
}
DH_ENTRY int32_t DH_CDECL FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last,
                                          int32_t more, void* handle) {
  return guarded([&] { return camera(handle)->FirmwareUpgrade(data, length, total, last, more); });
}
DH_ENTRY int32_t DH_CDECL SetImportClbk(CameraWord value1, CameraWord value2, CameraWord value3, ImportCallbackFn fn,
                                        void* user, void* context, void* handle) {
  return guarded([&] {
    camera(handle)->SetImportClbk(value1, value2, value3, fn, user, context);
    return 0;
  });
}
DH_ENTRY int32_t DH_CDECL StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                                      CameraWord a6, CameraWord a7, CameraWord a8, void* handle) {
  return guarded([&] { return camera(handle)->StartImport(a1, a2, a3, a4, a5, a6, a7, a8); });
}
DH_ENTRY int32_t DH_CDECL SetImportBandwidth(int32_t importId, int32_t kbps, void* handle) {
  return guarded([&] { return camera(handle)->SetImportBandwidth(importId, kbps); });
}
DH_ENTRY int32_t DH_CDECL AbortImport(int32_t importId, void* handle) {
  return guarded([&] { return camera(handle)->AbortImport(importId); });
}
DH_ENTRY int32_t DH_CDECL ImportCamRemoteRecording(int32_t a, int32_t value, void* handle) {
  return guarded([&] { return camera(handle)->ImportCamRemoteRecording(a, value); });
}

// ---- Field readers: no operation, no lock ----

DH_ENTRY uint32_t DH_CDECL GetId(void* handle) { return static_cast<uint32_t>(camera(handle)->deviceId); }
DH_ENTRY uint32_t DH_CDECL GetIP(void* handle) { return camera(handle)->ipAddress; }
DH_ENTRY const char* DH_CDECL GetIPAddr(void* handle) { return camera(handle)->ipText.c_str(); }
DH_ENTRY uint32_t DH_CDECL GetSigPort(void* handle) { return camera(handle)->sigPort; }
DH_ENTRY const char* DH_CDECL GetUser(void* handle) { return camera(handle)->userName; }
DH_ENTRY const char* DH_CDECL GetPwd(void* handle) { return camera(handle)->password; }
DH_ENTRY int32_t DH_CDECL GetMountingType(void* handle) { return camera(handle)->mountingType; }
DH_ENTRY int32_t DH_CDECL GetVideoChannelIdx(int16_t* channel, void* handle) {
  if (channel != nullptr) *channel = camera(handle)->videoChannel;
  return 0;
}
DH_ENTRY int32_t DH_CDECL GetVideoChannelName(char*, void*) { return 2; }
DH_ENTRY uint32_t DH_CDECL GetWidth(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streams.size() ? self->streams[index].width : 0;
}
DH_ENTRY uint32_t DH_CDECL GetHeight(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streams.size() ? self->streams[index].height : 0;
}
DH_ENTRY int32_t DH_CDECL GetCodec(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streams.size() ? self->streams[index].codec : 0;
}
DH_ENTRY const char* DH_CDECL GetProtocol(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streams.size() ? self->streams[index].protocol.c_str() : nullptr;
}
DH_ENTRY int32_t DH_CDECL GetAddInfo(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streams.size() ? self->streams[index].addInfo : 0;
}
DH_ENTRY const char* DH_CDECL GetUrl(uint32_t index, void* handle) {
  CNetworkCamera* self = camera(handle);
  return index < self->streamUrls.size() ? self->streamUrls[index].c_str() : kEmptyText;
}

// Every export above has exactly the type the manager binds it with. createDevice is the model
// factory's, declared here only so that the list can be checked whole.
namespace entry_point_types {
CameraHandle DH_CDECL createDevice(uint32_t, const char*, const char*, uint16_t, const char*);
#define DH_CHECK_CAMERA_ENTRY(name, type) \
  static_assert(std::is_same_v<decltype(&name), type>, #name " has the type of the function table");
DH_CAMERA_ENTRY_POINTS(DH_CHECK_CAMERA_ENTRY)
#undef DH_CHECK_CAMERA_ENTRY
}  // namespace entry_point_types
