// CNetworkCamera: construction, destruction, settings, callback registrations, pan-tilt-zoom,
// identity and the operations this plugin does not offer. Connections and media delivery live in
// network_camera_streams.cpp, the alarm and aux tables in network_camera_alarms.cpp.
#include "panodrv/network_camera.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/result_codes.h"
#include "panodrv/key_frame.h"
#include "panodrv/motion_thread.h"
#include "panodrv/relaxed_access.h"

namespace {


constexpr size_t kCredentialMax = 256;
constexpr size_t kIdentityMax = 99;
constexpr size_t kRecordMax = 2047;

void copyCut(char* buffer, const std::string& text, size_t maxLength) {
  if (buffer == nullptr) return;
  const size_t length = std::min(text.size(), maxLength);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

// A decimal number read from the start of text, as atoi reads it but without its overflow.
long parseDecimal(const char* text) { return std::strtol(text, nullptr, 10); }

void copyCredential(char (&buffer)[257], const char* text) {
  if (text == nullptr) return;
  const size_t length = strnlen(text, kCredentialMax);
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

// The transports whose streams carry the camera's audio: changing the audio channel of such a
// connected stream needs the stream to be set up again.
bool isRtpTransport(const std::string& protocol) {
  static const char* const kTransports[] = {"RTSP",    "RTP_RTSP_TCP", "RTP/RTCP",          "RTSP/RTP over HTTP",
                                            "RTP_UDP", "RTP_TCP",      "RTP_RTSP_HTTP_TCP", "RTP_MULTICAST"};
  for (const char* transport : kTransports) {
    if (protocol == transport) return true;
  }
  return false;
}

// Positions and speeds take whatever the caller sends: they wrap as 32-bit values rather than
// overflow.
int32_t wrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrappingNegate(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

}  // namespace

CNetworkCamera::CNetworkCamera(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                               const char* hostName)
    : deviceId(deviceId),
      streamUrls(kStreamCount),
      sigPort(sigPort),
      streams(kStreamCount),
      committedStreams(kStreamCount),
      connections(kStreamCount) {
  if (hostName != nullptr) {
    this->hostName = hostName;
    ResolveAddress();
  }
  copyCredential(this->userName, userName);
  copyCredential(this->password, password);
}

CNetworkCamera::~CNetworkCamera() {
  quitting.store(1);
  // Quit normally ended the polling thread already; it must not outlive anything it polls.
  EndMotionThread();
  {
    std::lock_guard<std::mutex> lock(alarmMutex);
    alarmEntries.clear();
  }
  {
    std::lock_guard<std::mutex> lock(auxMutex);
    auxEntries.clear();
  }
  vendorName.clear();
  modelName.clear();
  firmwareVersion.clear();
  macAddress.clear();
  deviceRecord.clear();
  // Each protocol object quits when its last holder lets go.
  for (uint32_t i = 0; i < kStreamCount; ++i) SetConnection(i, nullptr);
  // metadataWriter is the first member, so it goes last.
}

void CNetworkCamera::EndMotionThread() {
  CNCMotionThread* thread = motionThread.load();
  if (thread == nullptr) return;
  thread->RequestStop();
  delete thread;  // waits for the thread to end
  motionThread.store(nullptr);
}

void CNetworkCamera::SetConnection(uint32_t index, std::shared_ptr<INC_CommProtocol> protocol) {
  if (index >= connections.size()) return;
  // Swap out first, release outside the store: the old object's last release may call the plugin.
  std::shared_ptr<INC_CommProtocol> previous = std::atomic_exchange(&connections[index], std::move(protocol));
}

std::shared_ptr<INC_CommProtocol> CNetworkCamera::GetConnection(uint32_t index) const {
  if (index >= connections.size()) return nullptr;
  return std::atomic_load(&connections[index]);
}

int32_t CNetworkCamera::PollInputs() { return kResultNotImplemented; }
int32_t CNetworkCamera::PollMotionData() { return kResultSuccess; }

int32_t CNetworkCamera::IsKeyFrame(const uint8_t* data, int32_t length, int32_t codec) {
  return panodrv::IsKeyFrameData(data, length, codec);
}

int32_t CNetworkCamera::OnFirstStreamConnected() { return kResultNotImplemented; }
bool CNetworkCamera::ReadConfiguration(std::string&) { return false; }

int32_t CNetworkCamera::GetDeviceInformation(char* vendor, char* model, char* firmware, char* mac, char* record) {
  copyCut(vendor, vendorName, kIdentityMax);
  copyCut(model, modelName, kIdentityMax);
  copyCut(firmware, firmwareVersion, kIdentityMax);
  copyCut(mac, macAddress, kIdentityMax);
  copyCut(record, deviceRecord, kRecordMax);
  return kResultSuccess;
}

void CNetworkCamera::SetVideoClbk(VideoCallbackFn fn, void* user, void* context) {
  videoClbk.store({fn, user, context});
}
void CNetworkCamera::SetAudioClbk(AudioCallbackFn fn, void* user, void* context) {
  audioClbk.store({fn, user, context});
}
void CNetworkCamera::SetDisconnectClbk(DisconnectCallbackFn fn, void* user, void* context) {
  disconnectClbk.store({fn, user, context});
}
void CNetworkCamera::SetDomeDataClbk(DomeDataCallbackFn fn, void* user, void* context) {
  domeDataClbk.store({fn, user, context});
}
void CNetworkCamera::SetAlarmClbk(AlarmDescriptionCallbackFn descriptionFn, AlarmStateCallbackFn stateFn, void* user,
                                  void* context) {
  alarmClbk.store({descriptionFn, stateFn, user, context});
}
void CNetworkCamera::SetAuxClbk(AuxDescriptionCallbackFn descriptionFn, AuxStateCallbackFn stateFn, void* user,
                                void* context) {
  auxClbk.store({descriptionFn, stateFn, user, context});
}
void CNetworkCamera::SetMetaDataClbk(MetadataCallbackFn fn, void* user, void* context) {
  metaDataClbk.store({fn, user, context});
}
void CNetworkCamera::SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user, void* context) {
  configChangedClbk.store({fn, user, context});
}
void CNetworkCamera::SetFwUploadClbk(FwUploadCallbackFn fn, void* user, void* context) {
  fwUploadClbk.store({fn, user, context});
}

int32_t CNetworkCamera::DeviceConnect() { return kResultSuccess; }

int32_t CNetworkCamera::DeviceSetToDisconnect() {
  for (uint32_t i = 0; i < kStreamCount; ++i) SetToDisconnect(i);
  return kResultSuccess;
}

int32_t CNetworkCamera::DeviceDisconnect() {
  DisconnectAll();
  return kResultSuccess;
}

void CNetworkCamera::Quit() { quitting.store(1); }

int32_t CNetworkCamera::SetCodec(int32_t codec, uint32_t index) {
  if (index < streams.size()) panodrv::relaxedStore(streams[index].codec, codec);
  return kResultSuccess;
}

int32_t CNetworkCamera::SetResolution(const char* text, uint32_t index) {
  if (index >= streams.size()) return kResultInvalidData;
  uint16_t width = 0;
  uint16_t height = 0;
  const std::string value = text != nullptr ? text : "";
  if (value == "High" || value == "Full") {
    width = height = 3;
  } else if (value == "Half") {
    width = height = 1;
  } else if (value == "Low") {
    width = height = 2;
  } else {
    const size_t x = value.find('x');
    if (x != std::string::npos) {
      width = static_cast<uint16_t>(parseDecimal(value.c_str()));
      height = static_cast<uint16_t>(parseDecimal(value.c_str() + x + 1));
    }
  }
  panodrv::relaxedStore(streams[index].width, width);
  panodrv::relaxedStore(streams[index].height, height);
  return kResultSuccess;
}

int32_t CNetworkCamera::SetProtocol(const char* text, uint32_t index) {
  if (index >= streams.size()) return kResultInvalidData;
  streams[index].protocol = text != nullptr ? text : "";
  return kResultSuccess;
}

int32_t CNetworkCamera::SetUrl(const char* url, uint32_t index) {
  if (index >= streamUrls.size()) return kResultInvalidData;
  streamUrls[index] = url != nullptr ? url : "";
  return kResultSuccess;
}

int32_t CNetworkCamera::SetVideoChannel(int16_t channel, uint32_t) {
  videoChannel = channel;
  return kResultSuccess;
}

int32_t CNetworkCamera::SetAudioChannel(const char* text) {
  const int16_t channel = text != nullptr ? static_cast<int16_t>(parseDecimal(text)) : int16_t{-1};
  if (channel == audioChannel || streams.empty()) {
    audioChannel = channel;
    return kResultSuccess;
  }
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    if (GetConnection(i) && isRtpTransport(streams[i].protocol)) {
      // 1 tells the host that the stream carrying the audio must be set up again.
      audioChannel = channel;
      return 1;
    }
  }
  audioChannel = channel;
  return kResultSuccess;
}

int32_t CNetworkCamera::SetAddInfo(int32_t value, uint32_t index) {
  if (index >= streams.size()) return kResultInvalidData;
  streams[index].addInfo = value;
  return kResultSuccess;
}

int32_t CNetworkCamera::SetMountingType(int32_t type) {
  mountingType = type;
  return kResultSuccess;
}

void CNetworkCamera::SetErrorLogClbk(ErrorLogCallbackFn fn, void* user) { errorLogClbk = {fn, user}; }

int32_t CNetworkCamera::RegisterMotionAreas() { return kResultNotImplemented; }
void CNetworkCamera::SetMotionEnabled(int32_t on) {
  panodrv::relaxedStore(motionEnabled, on);
  NotifyPollingWork();
}

int32_t CNetworkCamera::Stop() {
  panSpeed = 0;
  tiltSpeed = 0;
  zoomSpeed = 0;
  speedChanged.Notify();
  return kResultSuccess;
}

int32_t CNetworkCamera::Move(int32_t direction, uint32_t speed) {
  // Directions 2 to 5 are left, right, up, down, each with its own scale.
  const bool known = direction >= 2 && direction <= 5;
  int32_t s = 0;
  if (speed != 0 && known) {
    const int64_t scaled = int64_t{std::min<uint32_t>(speed, 100)} * speedScale[direction - 2] / 100;
    s = static_cast<int32_t>(std::max<int64_t>(scaled, 1));
  }
  switch (direction) {
    case 2:
      panSpeed = -s;
      break;
    case 3:
      panSpeed = s;
      break;
    case 4:
      tiltSpeed = s;
      break;
    case 5:
      tiltSpeed = -s;
      break;
    default:
      break;
  }
  // The speed takes effect with the first half already, as a worker reading it would see it.
  if (known) speedChanged.Notify();
  // The host sends a pan and a tilt move as two calls; the second applies both. The pending half
  // flips in one step, so that of two calls at once one is the first half and one the second.
  if (movePending.fetch_xor(1) == 0) return kResultPtzWaitingForSecondMove;
  return SetPanTiltSpeed(panSpeed, tiltSpeed);
}

int32_t CNetworkCamera::SetPanTiltSpeed(int32_t pan, int32_t tilt) {
  panSpeed = pan;
  tiltSpeed = tilt;
  speedChanged.Notify();
  return kResultSuccess;
}

int32_t CNetworkCamera::Zoom(int32_t type, int32_t speed) {
  if (type == 6) zoomSpeed = speed;
  if (type == 7) zoomSpeed = wrappingNegate(speed);
  speedChanged.Notify();
  return kResultSuccess;
}

int32_t CNetworkCamera::SetAutoIris(int32_t on) {
  autoIris = on;
  return kResultSuccess;
}

int32_t CNetworkCamera::IncIris(int32_t type, int32_t step) {
  if (autoIris) SetAutoIris(0);
  if (type == 10) iris = wrappingAdd(iris, step);
  if (type == 11) iris = wrappingAdd(iris, wrappingNegate(step));
  return kResultSuccess;
}

int32_t CNetworkCamera::SetAutoFocus(int32_t on) {
  autoFocus = on;
  return kResultSuccess;
}

int32_t CNetworkCamera::IncFocus(int32_t type, int32_t step) {
  if (autoFocus) SetAutoFocus(0);
  if (type == 13) focus = wrappingAdd(focus, step);
  if (type == 12) focus = wrappingAdd(focus, wrappingNegate(step));
  return kResultSuccess;
}

int32_t CNetworkCamera::SavePreset(int32_t) { return kResultNotImplemented; }
int32_t CNetworkCamera::GoToPreset(int32_t) { return kResultNotImplemented; }
int32_t CNetworkCamera::SetDomeAuxState(CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SetWiperState(CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SetWashDome(CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SendOSDCommand(CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SetThermalDome(CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::ScrollThermalDome() { return kResultNotImplemented; }

uint16_t CNetworkCamera::GetVideoPort(uint32_t index) { return index < streams.size() ? streams[index].port : 0; }

void CNetworkCamera::SetVideoPort(uint16_t port, uint32_t index) {
  if (index < streams.size()) streams[index].port = port;
}

void CNetworkCamera::SetCapabilities(int32_t, uint64_t mask, int32_t) { panodrv::relaxedStore(capabilityMask, mask); }
void CNetworkCamera::SetIOEnabled(int32_t on) {
  panodrv::relaxedStore(ioEnabled, on);
  NotifyPollingWork();
}
int32_t CNetworkCamera::SetAuxValue(CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::GetConfigInfo(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::RegisterInputs() { return kResultNotImplemented; }
int32_t CNetworkCamera::SendTalk(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::TalkTurnOnOff(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::PtzTour(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::HandleMetadata(const uint8_t*, int32_t, uint32_t, uint32_t, int32_t, int32_t) {
  return kResultNotImplemented;
}
int32_t CNetworkCamera::SET_DeviceBlob(CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SET_ChannelBlob(CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SET_EncoderBlob(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::SET_ProtocolBlob(CameraWord, CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::GetConfiguration(CameraWord, CameraWord, CameraWord, CameraWord, CameraWord, CameraWord) {
  return kResultNotImplemented;
}
int32_t CNetworkCamera::SendConfiguration(CameraWord, CameraWord) { return kResultNotImplemented; }
int32_t CNetworkCamera::FirmwareUpgrade(const uint8_t*, int32_t, int32_t, int32_t, int32_t) {
  return kResultNotImplemented;
}
int64_t CNetworkCamera::GetCameraClock() { return 0; }
int32_t CNetworkCamera::BeginImportTransfer(CameraWord, CameraWord, CameraWord, CameraWord, CameraWord, CameraWord,
                                            CameraWord, CameraWord, CameraWord, CameraWord) {
  return kResultSuccess;
}
int32_t CNetworkCamera::ContinueImportTransfer(CameraWord, CameraWord, CameraWord, CameraWord, CameraWord, CameraWord,
                                               CameraWord, CameraWord, CameraWord) {
  return kResultInvalidData;
}

void CNetworkCamera::SetImportClbk(CameraWord value1, CameraWord value2, CameraWord value3, ImportCallbackFn fn,
                                   void* user, void* context) {
  importClbk = {value1, value2, value3, fn, user, context};
}

// No camera class of this plugin imports recorded video (importEnabled stays false).
int32_t CNetworkCamera::StartImport(CameraWord, CameraWord, CameraWord, CameraWord, CameraWord, CameraWord, CameraWord,
                                    CameraWord) {
  return kResultNotImplemented;
}
int32_t CNetworkCamera::SetImportBandwidth(int32_t, int32_t) { return kResultNotImplemented; }
int32_t CNetworkCamera::AbortImport(int32_t) { return kResultNotImplemented; }
int32_t CNetworkCamera::ImportCamRemoteRecording(CameraWord, CameraWord) { return kResultNotImplemented; }
