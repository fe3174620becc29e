#pragma once
// The camera object handed to hosts: INetworkCamera over one device of one camera plugin. It holds
// no camera logic; every operation answers from the model's registration or calls the plugin's
// entry point of the same name through the model's bound table.
#include "devhost/camera_function_table.h"
#include "devhost/camera_store.h"
#include "devhost/network_camera.h"

namespace DevHost {

class CNetCamera final : private INetworkCamera {
 public:
  // Takes over one acquisition of the model's table; calls nothing. Reached only through the
  // interface pointer answered here.
  static INetworkCamera* create(CameraFunctionTable* table, CameraHandle handle, CameraRef* model);

  // Result code of every operation after Quit (readings answer 0 or an empty text).
  static constexpr int32_t kQuitResult = 3;
  // SetCodec's result for a name outside the codec table.
  static constexpr int32_t kUnknownCodecResult = 1;

 private:
  CNetCamera(CameraFunctionTable* table, CameraHandle handle, CameraRef* model)
      : functions_(table), device_(handle), cameraRef_(model) {}
  ~CNetCamera() override = default;

  // The pointer the plugin hands back with callbacks, whichever facet was called.
  CameraContext self() { return static_cast<INetworkCamera*>(this); }

  // INetGenDev
  uint32_t GetId() override;
  const void* GetXmlDesc() override;
  uint32_t GetIP() override;
  const char* GetIPAddr() override;
  uint32_t GetSigPort() override;
  const char* GetDeviceModel() override;
  const char* GetDeviceVendor() override;
  const char* GetUser() override;
  const char* GetPwd() override;
  int32_t GetConfigInfo(CameraWord a, CameraWord b, CameraWord c) override;
  int32_t SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b) override;
  int32_t SET_DeviceBlob(CameraWord a, CameraWord b) override;
  int32_t GetDeviceInformation(std::string& vendor, std::string& model, std::string& firmware, std::string& mac,
                               std::string& record) override;
  int32_t IsCamConnected() override;
  int32_t SetAlarmClbk(AlarmDescriptionCallbackFn description, AlarmStateCallbackFn state, void* user) override;
  int32_t SetAuxClbk(AuxDescriptionCallbackFn description, AuxStateCallbackFn state, void* user) override;
  int32_t SetMetaDataClbk(MetadataCallbackFn fn, void* user) override;
  int32_t SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user) override;
  int32_t SetFwUploadClbk(FwUploadCallbackFn fn, void* user) override;
  int32_t SetDisconnectClbk(DisconnectCallbackFn fn, void* user) override;
  int32_t SetErrorLogClbk(ErrorLogCallbackFn fn, void* user) override;
  int32_t UpdateData() override;
  int32_t SendMsg(int32_t a, int32_t b) override;
  int32_t SetIOEnabled(int32_t flag) override;
  int32_t SetAuxValue(int32_t a, int32_t b) override;
  int32_t DeviceConnect() override;
  int32_t DeviceSetToDisconnect() override;
  int32_t DeviceDisconnect() override;
  int32_t GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                           CameraWord f) override;
  int32_t SendConfiguration(CameraWord a, CameraWord b) override;
  int32_t FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last, int32_t more) override;

  // INetDomeDev
  int32_t SetDomeDataClbk(DomeDataCallbackFn fn, void* user) override;
  int32_t Stop() override;
  int32_t Move(int32_t direction, int32_t speed) override;
  int32_t StopPanTilt() override;
  int32_t Zoom(int32_t type, int32_t speed) override;
  int32_t SavePreset(int32_t preset) override;
  int32_t GoToPreset(int32_t preset) override;
  int32_t SetDomeAuxState(int32_t a, uint32_t b) override;
  int32_t SetAutoIris(int32_t value) override;
  int32_t IncIris(int32_t a, int32_t b) override;
  int32_t SetAutoFocus(int32_t value) override;
  int32_t IncFocus(int32_t a, int32_t b) override;
  int32_t SetWiperState(int32_t value) override;
  int32_t PtzTour18(int32_t a, int32_t b) override;
  int32_t PtzTour17(int32_t a, int32_t b) override;
  int32_t SendOSDCommand(int32_t value) override;
  int32_t SetWashDome(int32_t value) override;
  int32_t SetThermalDome(int32_t value) override;
  int32_t ScrollThermalDome() override;

  // INetMotionDev
  int32_t SetMotionEnabled(int32_t flag) override;

  // INetVideoChan
  int32_t SetVideoChannel(int32_t channel, uint32_t index) override;
  int32_t GetVideoChannelIdx(int16_t* channel) override;
  int32_t GetVideoChannelName(std::string& name) override;
  int32_t GetMountingType() override;
  int32_t SetMountingType(int32_t value) override;
  int32_t SetVideoClbk(VideoCallbackFn fn, void* user) override;
  int32_t SET_ChannelBlob(CameraWord a, CameraWord b) override;

  // INetAudioDev
  int32_t SetAudioChannel(const char* channel) override;
  int32_t SetAudioClbk(AudioCallbackFn fn, void* user) override;
  int32_t SendTalk(CameraWord a, CameraWord b, CameraWord c) override;
  int32_t TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c) override;

  // INetVideoEnc
  const char* GetCodec(uint32_t index) override;
  int32_t SetCodec(const char* name, uint32_t index) override;
  int32_t Connect(uint32_t index) override;
  int32_t SetToDisconnect(uint32_t index) override;
  int32_t Disconnect(uint32_t index) override;
  int32_t IsConnected(uint32_t index) override;
  int32_t ForceKeyFrame(uint32_t index) override;
  int32_t GetVideoPort(uint32_t index) override;
  int32_t SetVideoPort(uint32_t port, uint32_t index) override;
  uint32_t GetWidth(uint32_t index) override;
  uint32_t GetHeight(uint32_t index) override;
  int32_t SetResolution(const char* text, uint32_t index) override;
  int32_t GetAddInfo(uint32_t index) override;
  int32_t SetAddInfo(int32_t value, uint32_t index) override;
  int32_t SetProtocol(const char* text, uint32_t index) override;
  const char* GetProtocol(uint32_t index) override;
  int32_t SetUrl(const char* text, uint32_t index) override;
  int32_t SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c) override;
  int32_t SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c) override;
  const char* GetUrl(uint32_t index) override;

  // INetImportVideo
  int32_t SetImportClbk(CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn fn, void* user) override;
  int32_t StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5, CameraWord a6,
                      CameraWord a7, CameraWord a8) override;
  int32_t SetImportBandwidth(int32_t importId, int32_t kbps) override;
  int32_t AbortImport(int32_t importId) override;
  int32_t ImportCamRemoteRecording(int32_t a, int32_t b) override;

  // INetworkCamera
  void Quit() override;

  // After Quit a table of stubs: the model's table may be gone with its last camera.
  CameraFunctionTable* functions_;
  // Set to null by Quit; the plugin deletes its device there.
  CameraHandle device_;
  CameraRef* cameraRef_;
};

// Codec names as GetCodec reads them: the empty text for numbers without a name (100 included).
const char* codecName(int32_t codec);
// Codec number of a name as SetCodec accepts it (letter case ignored), or -1.
int32_t codecNumber(const char* name);

}  // namespace DevHost
