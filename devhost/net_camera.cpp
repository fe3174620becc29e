#include "devhost/net_camera.h"

#include <strings.h>

#include <cstring>
#include <memory>

namespace DevHost {

namespace {

// The host-side codec names in the order SetCodec tries them, with their numbers.
struct CodecEntry {
  const char* name;
  int32_t number;
};
constexpr CodecEntry kCodecsBySetName[] = {
    {"MPEG4", kCodecMpeg4},     {"H264", kCodecH264},          {"JPEG", kCodecJpeg},
    {"H263", kCodecH263},       {"MJPEG", kCodecJpeg},         {"MPEG4-R5", kCodecMpeg4R5},
    {"MxPEG", kCodecMxpeg},     {"Profile Dependent", kCodecProfileDependent},
};

// Text results read after Quit.
constexpr const char kNoText[] = "";

// Copies a plugin-filled buffer into a string, never reading past the buffer even when the plugin
// left it unterminated.
void assignBuffer(std::string& to, const char* buffer, std::size_t size) { to.assign(buffer, strnlen(buffer, size)); }

template <std::size_t N>
void assignBuffer(std::string& to, const char (&buffer)[N]) {
  assignBuffer(to, buffer, N);
}

constexpr std::size_t kDeviceRecordSize = 2048;

}  // namespace

const char* codecName(int32_t codec) {
  switch (codec) {
    case kCodecMpeg4: return "MPEG4";
    case kCodecH264: return "H264";
    case kCodecJpeg: return "JPEG";
    case kCodecH263: return "H263";
    case kCodecMpeg4R5: return "MPEG4-R5";
    case kCodecMxpeg: return "MxPEG";
    default: return kNoText;
  }
}

int32_t codecNumber(const char* name) {
  if (name == nullptr) return -1;
  for (const CodecEntry& entry : kCodecsBySetName) {
    if (strcasecmp(name, entry.name) == 0) return entry.number;
  }
  return -1;
}

INetworkCamera* CNetCamera::create(CameraFunctionTable* table, CameraHandle handle, CameraRef* model) {
  return new CNetCamera(table, handle, model);
}

// Every plugin call goes through the bound table once; after Quit the table may be gone, so the
// call answers `fallback` instead.
#define DH_FORWARD(fallback, entry, ...)            \
  CameraFunctionTable* const table = functions_;    \
  if (table == nullptr) return fallback;            \
  return table->entry(__VA_ARGS__)

// ---- INetGenDev ----

uint32_t CNetCamera::GetId() { DH_FORWARD(0, GetId, device_); }

const void* CNetCamera::GetXmlDesc() { return cameraRef_ != nullptr ? cameraRef_->xmlDesc : nullptr; }

uint32_t CNetCamera::GetIP() { DH_FORWARD(0, GetIP, device_); }

const char* CNetCamera::GetIPAddr() { DH_FORWARD(kNoText, GetIPAddr, device_); }

uint32_t CNetCamera::GetSigPort() { DH_FORWARD(0, GetSigPort, device_); }

const char* CNetCamera::GetDeviceModel() { return cameraRef_ != nullptr ? cameraRef_->model : kNoText; }

// The model entry's address, which is also its vendor text.
const char* CNetCamera::GetDeviceVendor() {
  return cameraRef_ != nullptr ? reinterpret_cast<const char*>(cameraRef_) : kNoText;
}

const char* CNetCamera::GetUser() { DH_FORWARD(kNoText, GetUser, device_); }

const char* CNetCamera::GetPwd() { DH_FORWARD(kNoText, GetPwd, device_); }

int32_t CNetCamera::GetConfigInfo(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(kQuitResult, GetConfigInfo, a, b, c, device_);
}

int32_t CNetCamera::SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b) {
  DH_FORWARD(kQuitResult, SetCapabilities, a, maskLow, maskHigh, b, device_);
}

int32_t CNetCamera::SET_DeviceBlob(CameraWord a, CameraWord b) { DH_FORWARD(kQuitResult, SET_DeviceBlob, a, b, device_); }

int32_t CNetCamera::GetDeviceInformation(std::string& vendor, std::string& model, std::string& firmware,
                                         std::string& mac, std::string& record) {
  CameraFunctionTable* const table = functions_;
  if (table == nullptr) return kQuitResult;
  char vendorBuffer[100] = {};
  char modelBuffer[100] = {};
  char firmwareBuffer[100] = {};
  char macBuffer[100] = {};
  // The device record is large; it lives on the heap for the call.
  std::unique_ptr<char[]> recordBuffer(new char[kDeviceRecordSize]());
  const int32_t result =
      table->GetDeviceInformation(vendorBuffer, modelBuffer, firmwareBuffer, macBuffer, recordBuffer.get(), device_);
  if (result == 0) {
    assignBuffer(vendor, vendorBuffer);
    assignBuffer(model, modelBuffer);
    assignBuffer(firmware, firmwareBuffer);
    assignBuffer(mac, macBuffer);
    assignBuffer(record, recordBuffer.get(), kDeviceRecordSize);
  }
  return result;
}

int32_t CNetCamera::IsCamConnected() { DH_FORWARD(0, IsCamConnected, device_); }

int32_t CNetCamera::SetAlarmClbk(AlarmDescriptionCallbackFn description, AlarmStateCallbackFn state, void* user) {
  DH_FORWARD(kQuitResult, SetAlarmClbk, description, state, user, self(), device_);
}

int32_t CNetCamera::SetAuxClbk(AuxDescriptionCallbackFn description, AuxStateCallbackFn state, void* user) {
  DH_FORWARD(kQuitResult, SetAuxClbk, description, state, user, self(), device_);
}

int32_t CNetCamera::SetMetaDataClbk(MetadataCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetMetaDataClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetConfigChangedClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetFwUploadClbk(FwUploadCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetFwUploadClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetDisconnectClbk(DisconnectCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetDisconnectClbk, fn, user, self(), device_);
}

// The error log goes without a camera pointer.
int32_t CNetCamera::SetErrorLogClbk(ErrorLogCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetErrorLogClbk, fn, user, device_);
}

int32_t CNetCamera::UpdateData() { DH_FORWARD(kQuitResult, UpdateData, device_); }

int32_t CNetCamera::SendMsg(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, SendMsg, a, b, device_); }

int32_t CNetCamera::SetIOEnabled(int32_t flag) { DH_FORWARD(kQuitResult, SetIOEnabled, flag, device_); }

int32_t CNetCamera::SetAuxValue(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, SetAuxValue, a, b, device_); }

int32_t CNetCamera::DeviceConnect() { DH_FORWARD(kQuitResult, DeviceConnect, device_); }

int32_t CNetCamera::DeviceSetToDisconnect() { DH_FORWARD(kQuitResult, DeviceSetToDisconnect, device_); }

int32_t CNetCamera::DeviceDisconnect() { DH_FORWARD(kQuitResult, DeviceDisconnect, device_); }

int32_t CNetCamera::GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                                     CameraWord f) {
  DH_FORWARD(kQuitResult, GetConfiguration, a, b, c, d, e, f, device_);
}

int32_t CNetCamera::SendConfiguration(CameraWord a, CameraWord b) {
  DH_FORWARD(kQuitResult, SendConfiguration, a, b, device_);
}

int32_t CNetCamera::FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more) {
  DH_FORWARD(kQuitResult, FirmwareUpgrade, data, length, total, last, more, device_);
}

// ---- INetDomeDev ----

int32_t CNetCamera::SetDomeDataClbk(DomeDataCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetDomeDataClbk, fn, user, self(), device_);
}

int32_t CNetCamera::Stop() { DH_FORWARD(kQuitResult, Stop, device_); }

int32_t CNetCamera::Move(int32_t direction, int32_t speed) { DH_FORWARD(kQuitResult, Move, direction, speed, device_); }

int32_t CNetCamera::StopPanTilt() { DH_FORWARD(kQuitResult, StopPanTilt, device_); }

int32_t CNetCamera::Zoom(int32_t type, int32_t speed) { DH_FORWARD(kQuitResult, Zoom, type, speed, device_); }

int32_t CNetCamera::SavePreset(int32_t preset) { DH_FORWARD(kQuitResult, SavePreset, preset, device_); }

int32_t CNetCamera::GoToPreset(int32_t preset) { DH_FORWARD(kQuitResult, GoToPreset, preset, device_); }

int32_t CNetCamera::SetDomeAuxState(int32_t a, uint32_t b) { DH_FORWARD(kQuitResult, SetDomeAuxState, a, b, device_); }

int32_t CNetCamera::SetAutoIris(int32_t value) { DH_FORWARD(kQuitResult, SetAutoIris, value, device_); }

int32_t CNetCamera::IncIris(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, IncIris, a, b, device_); }

int32_t CNetCamera::SetAutoFocus(int32_t value) { DH_FORWARD(kQuitResult, SetAutoFocus, value, device_); }

int32_t CNetCamera::IncFocus(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, IncFocus, a, b, device_); }

int32_t CNetCamera::SetWiperState(int32_t value) { DH_FORWARD(kQuitResult, SetWiperState, value, device_); }

// The two tour operations reach the plugin's PtzTour with their code and the arguments swapped.
int32_t CNetCamera::PtzTour18(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, PtzTour, 18, b, a, device_); }

int32_t CNetCamera::PtzTour17(int32_t a, int32_t b) { DH_FORWARD(kQuitResult, PtzTour, 17, b, a, device_); }

int32_t CNetCamera::SendOSDCommand(int32_t value) { DH_FORWARD(kQuitResult, SendOSDCommand, value, device_); }

int32_t CNetCamera::SetWashDome(int32_t value) { DH_FORWARD(kQuitResult, SetWashDome, value, device_); }

int32_t CNetCamera::SetThermalDome(int32_t value) { DH_FORWARD(kQuitResult, SetThermalDome, value, device_); }

int32_t CNetCamera::ScrollThermalDome() { DH_FORWARD(kQuitResult, ScrollThermalDome, device_); }

// ---- INetMotionDev ----

int32_t CNetCamera::SetMotionEnabled(int32_t flag) { DH_FORWARD(kQuitResult, SetMotionEnabled, flag, device_); }

// ---- INetVideoChan ----

int32_t CNetCamera::SetVideoChannel(int32_t channel, uint32_t index) {
  DH_FORWARD(kQuitResult, SetVideoChannel, channel, index, device_);
}

int32_t CNetCamera::GetVideoChannelIdx(int16_t* channel) {
  DH_FORWARD(kQuitResult, GetVideoChannelIdx, channel, device_);
}

int32_t CNetCamera::GetVideoChannelName(std::string& name) {
  CameraFunctionTable* const table = functions_;
  if (table == nullptr) return kQuitResult;
  char buffer[256] = {};
  const int32_t result = table->GetVideoChannelName(buffer, device_);
  if (result == 0) assignBuffer(name, buffer);
  return result;
}

int32_t CNetCamera::GetMountingType() { DH_FORWARD(0, GetMountingType, device_); }

int32_t CNetCamera::SetMountingType(int32_t value) { DH_FORWARD(kQuitResult, SetMountingType, value, device_); }

int32_t CNetCamera::SetVideoClbk(VideoCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetVideoClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SET_ChannelBlob(CameraWord a, CameraWord b) {
  DH_FORWARD(kQuitResult, SET_ChannelBlob, a, b, device_);
}

// ---- INetAudioDev ----

int32_t CNetCamera::SetAudioChannel(const char* channel) { DH_FORWARD(kQuitResult, SetAudioChannel, channel, device_); }

int32_t CNetCamera::SetAudioClbk(AudioCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetAudioClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SendTalk(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(kQuitResult, SendTalk, a, b, c, device_);
}

int32_t CNetCamera::TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(kQuitResult, TalkTurnOnOff, a, b, c, device_);
}

// ---- INetVideoEnc ----

const char* CNetCamera::GetCodec(uint32_t index) {
  CameraFunctionTable* const table = functions_;
  if (table == nullptr) return kNoText;
  return codecName(table->GetCodec(index, device_));
}

int32_t CNetCamera::SetCodec(const char* name, uint32_t index) {
  const int32_t number = codecNumber(name);
  if (number < 0) return kUnknownCodecResult;
  DH_FORWARD(kQuitResult, SetCodec, number, index, device_);
}

int32_t CNetCamera::Connect(uint32_t index) {
  CameraFunctionTable* const table = functions_;
  if (table == nullptr) return kQuitResult;
  if (device_ == nullptr) return 1;
  const int32_t result = table->Connect(device_, index);
  // A failed connect must not leave a half-open stream in the plugin; 20 counts as connected.
  if (result != 0 && result != 20) table->Disconnect(device_, index);
  return result;
}

int32_t CNetCamera::SetToDisconnect(uint32_t index) { DH_FORWARD(kQuitResult, SetToDisconnect, device_, index); }

int32_t CNetCamera::Disconnect(uint32_t index) {
  CameraFunctionTable* const table = functions_;
  if (table == nullptr) return kQuitResult;
  if (device_ == nullptr) return 1;
  return table->Disconnect(device_, index);
}

int32_t CNetCamera::IsConnected(uint32_t index) { DH_FORWARD(0, IsConnected, device_, index); }

int32_t CNetCamera::ForceKeyFrame(uint32_t index) { DH_FORWARD(kQuitResult, ForceKeyFrame, device_, index); }

int32_t CNetCamera::GetVideoPort(uint32_t index) { DH_FORWARD(0, GetVideoPort, index, device_); }

int32_t CNetCamera::SetVideoPort(uint32_t port, uint32_t index) {
  DH_FORWARD(kQuitResult, SetVideoPort, port, index, device_);
}

uint32_t CNetCamera::GetWidth(uint32_t index) { DH_FORWARD(0, GetWidth, index, device_); }

uint32_t CNetCamera::GetHeight(uint32_t index) { DH_FORWARD(0, GetHeight, index, device_); }

int32_t CNetCamera::SetResolution(const char* text, uint32_t index) {
  DH_FORWARD(kQuitResult, SetResolution, text, index, device_);
}

int32_t CNetCamera::GetAddInfo(uint32_t index) { DH_FORWARD(0, GetAddInfo, index, device_); }

int32_t CNetCamera::SetAddInfo(int32_t value, uint32_t index) {
  DH_FORWARD(kQuitResult, SetAddInfo, value, index, device_);
}

int32_t CNetCamera::SetProtocol(const char* text, uint32_t index) {
  DH_FORWARD(kQuitResult, SetProtocol, text, index, device_);
}

const char* CNetCamera::GetProtocol(uint32_t index) { DH_FORWARD(kNoText, GetProtocol, index, device_); }

int32_t CNetCamera::SetUrl(const char* text, uint32_t index) { DH_FORWARD(kQuitResult, SetUrl, text, index, device_); }

int32_t CNetCamera::SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(kQuitResult, SET_EncoderBlob, a, b, c, device_);
}

int32_t CNetCamera::SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(kQuitResult, SET_ProtocolBlob, a, b, c, device_);
}

const char* CNetCamera::GetUrl(uint32_t index) { DH_FORWARD(kNoText, GetUrl, index, device_); }

// ---- INetImportVideo ----

int32_t CNetCamera::SetImportClbk(CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn fn, void* user) {
  DH_FORWARD(kQuitResult, SetImportClbk, a, b, c, fn, user, self(), device_);
}

int32_t CNetCamera::StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                                CameraWord a6, CameraWord a7, CameraWord a8) {
  DH_FORWARD(kQuitResult, StartImport, a1, a2, a3, a4, a5, a6, a7, a8, device_);
}

int32_t CNetCamera::SetImportBandwidth(int32_t importId, int32_t kbps) {
  DH_FORWARD(kQuitResult, SetImportBandwidth, importId, kbps, device_);
}

int32_t CNetCamera::AbortImport(int32_t importId) { DH_FORWARD(kQuitResult, AbortImport, importId, device_); }

int32_t CNetCamera::ImportCamRemoteRecording(int32_t a, int32_t b) {
  DH_FORWARD(kQuitResult, ImportCamRemoteRecording, a, b, device_);
}

#undef DH_FORWARD

// ---- INetworkCamera ----

void CNetCamera::Quit() {
  CameraFunctionTable* const table = functions_;
  // A second Quit must not give the model's table back twice: that would free it under another
  // camera of the same model.
  if (table == nullptr) return;
  if (device_ != nullptr) table->Quit(device_);
  device_ = nullptr;
  functions_ = nullptr;
  if (cameraRef_ != nullptr) cameraRef_->releaseFunctionTable();
  cameraRef_ = nullptr;
}

}  // namespace DevHost
