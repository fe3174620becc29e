#include "devhost/net_camera.h"

#include <strings.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

namespace DevHost {

static_assert(offsetof(CameraRef, vendor) == 0, "a camera's vendor text is the address of its model entry");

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

namespace {

// Answers of a camera after Quit, when the model's table may already be gone: result codes say
// "not connected", values are 0, texts empty. No plugin code runs.
template <class Fn, int32_t Fallback = CNetCamera::kQuitResult>
struct QuitStub;

template <class R, class... A, int32_t Fallback>
struct QuitStub<R(DH_CDECL*)(A...), Fallback> {
  static R call(A...) {
    if constexpr (std::is_same_v<R, const char*>) {
      return kNoText;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else if constexpr (std::is_unsigned_v<R>) {
      return 0;
    } else {
      return static_cast<R>(Fallback);
    }
  }
};

CameraFunctionTable makeQuitTable() {
  CameraFunctionTable table;
#define DH_QUIT_POSITION(name, type) table.name = &QuitStub<type>::call;
  DH_CAMERA_ENTRY_POINTS(DH_QUIT_POSITION)
#undef DH_QUIT_POSITION
  // Readings, not result codes: nothing connected, no port, codec, information or mounting.
  table.GetVideoPort = &QuitStub<GetVideoPortFn, 0>::call;  // GetCodec shares this type
  table.GetCodec = &QuitStub<GetCodecFn, 0>::call;
  table.GetAddInfo = &QuitStub<GetAddInfoFn, 0>::call;
  table.GetMountingType = &QuitStub<GetMountingTypeFn, 0>::call;
  table.IsConnected = &QuitStub<IsConnectedFn, 0>::call;
  table.IsCamConnected = &QuitStub<IsCamConnectedFn, 0>::call;
  table.valid = false;  // never handed out by a model
  return table;
}

CameraFunctionTable* quitTable() {
  static CameraFunctionTable table = makeQuitTable();
  return &table;
}

}  // namespace

INetworkCamera* CNetCamera::create(CameraFunctionTable* table, CameraHandle handle, CameraRef* model) {
  return new CNetCamera(table, handle, model);
}

// Every plugin call is one indirect call through the bound table (after Quit: the quit table).
#define DH_FORWARD(entry, ...) return functions_->entry(__VA_ARGS__)

// ---- INetGenDev ----

uint32_t CNetCamera::GetId() { DH_FORWARD(GetId, device_); }

const void* CNetCamera::GetXmlDesc() { return cameraRef_ != nullptr ? cameraRef_->xmlDesc : nullptr; }

uint32_t CNetCamera::GetIP() { DH_FORWARD(GetIP, device_); }

const char* CNetCamera::GetIPAddr() { DH_FORWARD(GetIPAddr, device_); }

uint32_t CNetCamera::GetSigPort() { DH_FORWARD(GetSigPort, device_); }

const char* CNetCamera::GetDeviceModel() { return cameraRef_ != nullptr ? cameraRef_->model : kNoText; }

// The model entry's address, which is also its vendor text.
const char* CNetCamera::GetDeviceVendor() {
  return cameraRef_ != nullptr ? reinterpret_cast<const char*>(cameraRef_) : kNoText;
}

const char* CNetCamera::GetUser() { DH_FORWARD(GetUser, device_); }

const char* CNetCamera::GetPwd() { DH_FORWARD(GetPwd, device_); }

int32_t CNetCamera::GetConfigInfo(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(GetConfigInfo, a, b, c, device_);
}

int32_t CNetCamera::SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b) {
  DH_FORWARD(SetCapabilities, a, maskLow, maskHigh, b, device_);
}

int32_t CNetCamera::SET_DeviceBlob(CameraWord a, CameraWord b) { DH_FORWARD(SET_DeviceBlob, a, b, device_); }

int32_t CNetCamera::GetDeviceInformation(std::string& vendor, std::string& model, std::string& firmware,
                                         std::string& mac, std::string& record) {
  CameraFunctionTable* const table = functions_;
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

int32_t CNetCamera::IsCamConnected() { DH_FORWARD(IsCamConnected, device_); }

int32_t CNetCamera::SetAlarmClbk(AlarmDescriptionCallbackFn description, AlarmStateCallbackFn state, void* user) {
  DH_FORWARD(SetAlarmClbk, description, state, user, self(), device_);
}

int32_t CNetCamera::SetAuxClbk(AuxDescriptionCallbackFn description, AuxStateCallbackFn state, void* user) {
  DH_FORWARD(SetAuxClbk, description, state, user, self(), device_);
}

int32_t CNetCamera::SetMetaDataClbk(MetadataCallbackFn fn, void* user) {
  DH_FORWARD(SetMetaDataClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user) {
  DH_FORWARD(SetConfigChangedClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetFwUploadClbk(FwUploadCallbackFn fn, void* user) {
  DH_FORWARD(SetFwUploadClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SetDisconnectClbk(DisconnectCallbackFn fn, void* user) {
  DH_FORWARD(SetDisconnectClbk, fn, user, self(), device_);
}

// The error log goes without a camera pointer.
int32_t CNetCamera::SetErrorLogClbk(ErrorLogCallbackFn fn, void* user) {
  DH_FORWARD(SetErrorLogClbk, fn, user, device_);
}

int32_t CNetCamera::UpdateData() { DH_FORWARD(UpdateData, device_); }

int32_t CNetCamera::SendMsg(int32_t a, int32_t b) { DH_FORWARD(SendMsg, a, b, device_); }

int32_t CNetCamera::SetIOEnabled(int32_t flag) { DH_FORWARD(SetIOEnabled, flag, device_); }

int32_t CNetCamera::SetAuxValue(int32_t a, int32_t b) { DH_FORWARD(SetAuxValue, a, b, device_); }

int32_t CNetCamera::DeviceConnect() { DH_FORWARD(DeviceConnect, device_); }

int32_t CNetCamera::DeviceSetToDisconnect() { DH_FORWARD(DeviceSetToDisconnect, device_); }

int32_t CNetCamera::DeviceDisconnect() { DH_FORWARD(DeviceDisconnect, device_); }

int32_t CNetCamera::GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                                     CameraWord f) {
  DH_FORWARD(GetConfiguration, a, b, c, d, e, f, device_);
}

int32_t CNetCamera::SendConfiguration(CameraWord a, CameraWord b) {
  DH_FORWARD(SendConfiguration, a, b, device_);
}

int32_t CNetCamera::FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more) {
  DH_FORWARD(FirmwareUpgrade, data, length, total, last, more, device_);
}

// ---- INetDomeDev ----

int32_t CNetCamera::SetDomeDataClbk(DomeDataCallbackFn fn, void* user) {
  DH_FORWARD(SetDomeDataClbk, fn, user, self(), device_);
}

int32_t CNetCamera::Stop() { DH_FORWARD(Stop, device_); }

int32_t CNetCamera::Move(int32_t direction, int32_t speed) { DH_FORWARD(Move, direction, speed, device_); }

int32_t CNetCamera::StopPanTilt() { DH_FORWARD(StopPanTilt, device_); }

int32_t CNetCamera::Zoom(int32_t type, int32_t speed) { DH_FORWARD(Zoom, type, speed, device_); }

int32_t CNetCamera::SavePreset(int32_t preset) { DH_FORWARD(SavePreset, preset, device_); }

int32_t CNetCamera::GoToPreset(int32_t preset) { DH_FORWARD(GoToPreset, preset, device_); }

int32_t CNetCamera::SetDomeAuxState(int32_t a, uint32_t b) { DH_FORWARD(SetDomeAuxState, a, b, device_); }

int32_t CNetCamera::SetAutoIris(int32_t value) { DH_FORWARD(SetAutoIris, value, device_); }

int32_t CNetCamera::IncIris(int32_t a, int32_t b) { DH_FORWARD(IncIris, a, b, device_); }

int32_t CNetCamera::SetAutoFocus(int32_t value) { DH_FORWARD(SetAutoFocus, value, device_); }

int32_t CNetCamera::IncFocus(int32_t a, int32_t b) { DH_FORWARD(IncFocus, a, b, device_); }

int32_t CNetCamera::SetWiperState(int32_t value) { DH_FORWARD(SetWiperState, value, device_); }

// The two tour operations reach the plugin's PtzTour with their code and the arguments swapped.
int32_t CNetCamera::PtzTour18(int32_t a, int32_t b) { DH_FORWARD(PtzTour, 18, b, a, device_); }

int32_t CNetCamera::PtzTour17(int32_t a, int32_t b) { DH_FORWARD(PtzTour, 17, b, a, device_); }

int32_t CNetCamera::SendOSDCommand(int32_t value) { DH_FORWARD(SendOSDCommand, value, device_); }

int32_t CNetCamera::SetWashDome(int32_t value) { DH_FORWARD(SetWashDome, value, device_); }

int32_t CNetCamera::SetThermalDome(int32_t value) { DH_FORWARD(SetThermalDome, value, device_); }

int32_t CNetCamera::ScrollThermalDome() { DH_FORWARD(ScrollThermalDome, device_); }

// ---- INetMotionDev ----

int32_t CNetCamera::SetMotionEnabled(int32_t flag) { DH_FORWARD(SetMotionEnabled, flag, device_); }

// ---- INetVideoChan ----

int32_t CNetCamera::SetVideoChannel(int32_t channel, uint32_t index) {
  DH_FORWARD(SetVideoChannel, channel, index, device_);
}

int32_t CNetCamera::GetVideoChannelIdx(int16_t* channel) {
  DH_FORWARD(GetVideoChannelIdx, channel, device_);
}

int32_t CNetCamera::GetVideoChannelName(std::string& name) {
  CameraFunctionTable* const table = functions_;
  char buffer[256] = {};
  const int32_t result = table->GetVideoChannelName(buffer, device_);
  if (result == 0) assignBuffer(name, buffer);
  return result;
}

int32_t CNetCamera::GetMountingType() { DH_FORWARD(GetMountingType, device_); }

int32_t CNetCamera::SetMountingType(int32_t value) { DH_FORWARD(SetMountingType, value, device_); }

int32_t CNetCamera::SetVideoClbk(VideoCallbackFn fn, void* user) {
  DH_FORWARD(SetVideoClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SET_ChannelBlob(CameraWord a, CameraWord b) {
  DH_FORWARD(SET_ChannelBlob, a, b, device_);
}

// ---- INetAudioDev ----

int32_t CNetCamera::SetAudioChannel(const char* channel) { DH_FORWARD(SetAudioChannel, channel, device_); }

int32_t CNetCamera::SetAudioClbk(AudioCallbackFn fn, void* user) {
  DH_FORWARD(SetAudioClbk, fn, user, self(), device_);
}

int32_t CNetCamera::SendTalk(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(SendTalk, a, b, c, device_);
}

int32_t CNetCamera::TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(TalkTurnOnOff, a, b, c, device_);
}

// ---- INetVideoEnc ----

const char* CNetCamera::GetCodec(uint32_t index) { return codecName(functions_->GetCodec(index, device_)); }

int32_t CNetCamera::SetCodec(const char* name, uint32_t index) {
  const int32_t number = codecNumber(name);
  if (number < 0) return kUnknownCodecResult;
  DH_FORWARD(SetCodec, number, index, device_);
}

int32_t CNetCamera::Connect(uint32_t index) {
  CameraFunctionTable* const table = functions_;
  if (device_ == nullptr) return 1;
  const int32_t result = table->Connect(device_, index);
  // A failed connect must not leave a half-open stream in the plugin; 20 counts as connected.
  if (result != 0 && result != 20) table->Disconnect(device_, index);
  return result;
}

int32_t CNetCamera::SetToDisconnect(uint32_t index) { DH_FORWARD(SetToDisconnect, device_, index); }

int32_t CNetCamera::Disconnect(uint32_t index) {
  if (device_ == nullptr) return 1;
  return functions_->Disconnect(device_, index);
}

int32_t CNetCamera::IsConnected(uint32_t index) { DH_FORWARD(IsConnected, device_, index); }

int32_t CNetCamera::ForceKeyFrame(uint32_t index) { DH_FORWARD(ForceKeyFrame, device_, index); }

int32_t CNetCamera::GetVideoPort(uint32_t index) { DH_FORWARD(GetVideoPort, index, device_); }

int32_t CNetCamera::SetVideoPort(uint32_t port, uint32_t index) {
  DH_FORWARD(SetVideoPort, port, index, device_);
}

uint32_t CNetCamera::GetWidth(uint32_t index) { DH_FORWARD(GetWidth, index, device_); }

uint32_t CNetCamera::GetHeight(uint32_t index) { DH_FORWARD(GetHeight, index, device_); }

int32_t CNetCamera::SetResolution(const char* text, uint32_t index) {
  DH_FORWARD(SetResolution, text, index, device_);
}

int32_t CNetCamera::GetAddInfo(uint32_t index) { DH_FORWARD(GetAddInfo, index, device_); }

int32_t CNetCamera::SetAddInfo(int32_t value, uint32_t index) {
  DH_FORWARD(SetAddInfo, value, index, device_);
}

int32_t CNetCamera::SetProtocol(const char* text, uint32_t index) {
  DH_FORWARD(SetProtocol, text, index, device_);
}

const char* CNetCamera::GetProtocol(uint32_t index) { DH_FORWARD(GetProtocol, index, device_); }

int32_t CNetCamera::SetUrl(const char* text, uint32_t index) { DH_FORWARD(SetUrl, text, index, device_); }

int32_t CNetCamera::SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(SET_EncoderBlob, a, b, c, device_);
}

int32_t CNetCamera::SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c) {
  DH_FORWARD(SET_ProtocolBlob, a, b, c, device_);
}

const char* CNetCamera::GetUrl(uint32_t index) { DH_FORWARD(GetUrl, index, device_); }

// ---- INetImportVideo ----

int32_t CNetCamera::SetImportClbk(CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn fn, void* user) {
  DH_FORWARD(SetImportClbk, a, b, c, fn, user, self(), device_);
}

int32_t CNetCamera::StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                                CameraWord a6, CameraWord a7, CameraWord a8) {
  DH_FORWARD(StartImport, a1, a2, a3, a4, a5, a6, a7, a8, device_);
}

int32_t CNetCamera::SetImportBandwidth(int32_t importId, int32_t kbps) {
  DH_FORWARD(SetImportBandwidth, importId, kbps, device_);
}

int32_t CNetCamera::AbortImport(int32_t importId) { DH_FORWARD(AbortImport, importId, device_); }

int32_t CNetCamera::ImportCamRemoteRecording(int32_t a, int32_t b) {
  DH_FORWARD(ImportCamRemoteRecording, a, b, device_);
}

#undef DH_FORWARD

// ---- INetworkCamera ----

void CNetCamera::Quit() {
  CameraFunctionTable* const table = functions_;
  // A second Quit must not give the model's table back twice: that would free it under another
  // camera of the same model.
  if (table == quitTable()) return;
  if (device_ != nullptr) table->Quit(device_);
  device_ = nullptr;
  functions_ = quitTable();
  if (cameraRef_ != nullptr) cameraRef_->releaseFunctionTable();
  cameraRef_ = nullptr;
}

}  // namespace DevHost
