#pragma once
// The binary interface between the manager and camera plugins: the flat camera entry points a
// camera plugin exports (cdecl, plain undecorated names, optionally "_<model>" suffixed), the
// per-model factory and registration entry points, and the host callbacks a camera fires (stdcall,
// the registration's context first and its user value last).
//
// Widths: device handles, contexts, user values, texts, buffers and callbacks are pointer-sized;
// every plain integer is 32 bits. Arguments whose meaning the camera interface leaves open are
// CameraWord (pointer-sized) so that a plugin may carry a number or an address in them unharmed.
//
// Entry points that the plugin documents as returning nothing are declared with an int32_t result
// here and answer 0, so that a caller that forwards the result never reads an undefined register.
#include <cstdint>

#include "common/media_records.h"
#include "common/plugin_abi.h"
#include "platform/calling_convention.h"

// The device handle createDevice answers; opaque to everyone but its plugin.
using CameraHandle = void*;
// The value a plugin hands back first with every callback: devhost's INetworkCamera pointer.
using CameraContext = void*;
// An argument the interface passes through without giving it a meaning or a narrower type.
using CameraWord = intptr_t;

// ---- Host callbacks (stdcall). Their results are not used by the plugins. ----

// context, frame data, length, protocol value (0 for the camera's own HTTP streams), time stamp
// low and high word (FILETIME), frame record, stream index, user.
using VideoCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, const uint8_t* data, int32_t length,
                                             int32_t protocolValue, uint32_t timeLow, uint32_t timeHigh,
                                             const VideoFrameInfo* info, int32_t streamIndex, void* user);
// context, audio data, length, three protocol values as delivered, audio record, user.
using AudioCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, const uint8_t* data, int32_t length,
                                             int32_t a3, int32_t a4, int32_t a5, const AudioInfo* info,
                                             void* user);
// context, the value the protocol delivered, user.
using DomeDataCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, CameraWord value, void* user);
// The disconnect registration shares the dome-data registration's entry-point type, so its
// callback has the dome-data form. No plugin of this system fires it.
using DisconnectCallbackFn = DomeDataCallbackFn;
// context, alarm number, 1 announced / 0 removed, name, state (0 on removal), alarm type, user.
using AlarmDescriptionCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, uint32_t alarmNumber,
                                                        int32_t announced, const char* name, int32_t state,
                                                        int32_t alarmType, void* user);
// context, new state, alarm number, alarm type, three values passed on from the report, user.
using AlarmStateCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, int32_t state, uint32_t alarmNumber,
                                                  int32_t alarmType, int32_t a5, int32_t a6, int32_t a7,
                                                  void* user);
// context, aux number, 1 announced / 0 removed, name, aux type (0 on removal), user.
using AuxDescriptionCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, uint32_t auxNumber,
                                                      int32_t announced, const char* name, int32_t auxType,
                                                      void* user);
// context, new state, aux number, user.
using AuxStateCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, int32_t state, uint32_t auxNumber,
                                                void* user);
// context, XML text, its length less one, time stamp low and high word, 0, document kind (1 data,
// 0 configuration), user.
using MetadataCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, const char* xml, int32_t length,
                                                uint32_t timeLow, uint32_t timeHigh, int32_t reserved,
                                                int32_t kind, void* user);
// context, configuration text (or the protocol's value), user.
using ConfigChangedCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, const char* text, void* user);
// context, upload status code, user.
using FwUploadCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, int32_t status, void* user);
// The error log carries no context. No plugin of this system fires it.
using ErrorLogCallbackFn = int32_t(DH_STDCALL*)(const char* text, void* user);
// Import callbacks are stored and never fired by the plugins of this system; their form is open.
using ImportCallbackFn = int32_t(DH_STDCALL*)(CameraContext context, void* user);

// ---- Factory and model entry points (cdecl); one set per model, "_<model>" appended ----

// "createDevice_<n>": id, user, password, port, address.
using CreateDeviceFn = CameraHandle(DH_CDECL*)(uint32_t id, const char* user, const char* password,
                                               uint16_t port, const char* address);
// "GetDeviceVendor" (once per plugin) and "GetDeviceModel_<n>": write a NUL-terminated text into a
// buffer of the given size (the manager passes 64).
using GetDeviceVendorFn = void(DH_CDECL*)(char* buffer, int32_t size);
using GetDeviceModelFn = void(DH_CDECL*)(char* buffer, int32_t size);
// "GetXmlDesc_<n>": stores the model's capability description and its size in bytes (null and 0
// when there is none). The result is not used.
using GetXmlDescFn = int32_t(DH_CDECL*)(const void** data, int32_t* size);

// ---- Camera entry points (cdecl), in the order of the manager's function table ----
// The device handle comes last, except in Connect, SetToDisconnect, Disconnect, ForceKeyFrame and
// IsConnected, which take (handle, stream index). "camera" is the context the plugin hands back.

using GetIdFn = uint32_t(DH_CDECL*)(CameraHandle handle);
using GetIPFn = GetIdFn;
using GetSigPortFn = GetIdFn;
using GetUserFn = const char*(DH_CDECL*)(CameraHandle handle);
using GetPwdFn = GetUserFn;
using GetUrlFn = const char*(DH_CDECL*)(uint32_t index, CameraHandle handle);
// Buffer of 256 characters.
using GetVideoChannelNameFn = int32_t(DH_CDECL*)(char* buffer, CameraHandle handle);
using GetVideoChannelIdxFn = int32_t(DH_CDECL*)(int16_t* channel, CameraHandle handle);
using GetVideoPortFn = int32_t(DH_CDECL*)(uint32_t index, CameraHandle handle);
using GetProtocolFn = const char*(DH_CDECL*)(uint32_t index, CameraHandle handle);
using SetVideoPortFn = int32_t(DH_CDECL*)(uint32_t port, uint32_t index, CameraHandle handle);
using GetCodecFn = GetVideoPortFn;
using GetWidthFn = uint32_t(DH_CDECL*)(uint32_t index, CameraHandle handle);
using GetHeightFn = GetWidthFn;
using SetResolutionFn = int32_t(DH_CDECL*)(const char* text, uint32_t index, CameraHandle handle);
using GetAddInfoFn = int32_t(DH_CDECL*)(uint32_t index, CameraHandle handle);
using GetMountingTypeFn = int32_t(DH_CDECL*)(CameraHandle handle);
using SetAudioChannelFn = int32_t(DH_CDECL*)(const char* channel, CameraHandle handle);
using SetMountingTypeFn = int32_t(DH_CDECL*)(int32_t value, CameraHandle handle);
using SetAutoIrisFn = int32_t(DH_CDECL*)(int32_t value, CameraHandle handle);
using IncIrisFn = int32_t(DH_CDECL*)(int32_t a, int32_t b, CameraHandle handle);
using SetAutoFocusFn = SetAutoIrisFn;
using IncFocusFn = IncIrisFn;
using SendTalkFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, CameraHandle handle);
using TalkTurnOnOffFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, CameraHandle handle);
// Four buffers of 100 characters (vendor, model, firmware, MAC) and one of 2048 (device record).
using GetDeviceInformationFn = int32_t(DH_CDECL*)(char* vendor, char* model, char* firmware, char* mac,
                                                  char* record, CameraHandle handle);
using SetVideoClbkFn = int32_t(DH_CDECL*)(VideoCallbackFn fn, void* user, CameraContext camera,
                                          CameraHandle handle);
using SetAudioClbkFn = int32_t(DH_CDECL*)(AudioCallbackFn fn, void* user, CameraContext camera,
                                          CameraHandle handle);
using SetDisconnectClbkFn = int32_t(DH_CDECL*)(DisconnectCallbackFn fn, void* user, CameraContext camera,
                                               CameraHandle handle);
using SetDomeDataClbkFn = SetDisconnectClbkFn;
using SetAlarmClbkFn = int32_t(DH_CDECL*)(AlarmDescriptionCallbackFn description, AlarmStateCallbackFn state,
                                          void* user, CameraContext camera, CameraHandle handle);
using SetAuxClbkFn = int32_t(DH_CDECL*)(AuxDescriptionCallbackFn description, AuxStateCallbackFn state,
                                        void* user, CameraContext camera, CameraHandle handle);
using SetMetaDataClbkFn = int32_t(DH_CDECL*)(MetadataCallbackFn fn, void* user, CameraContext camera,
                                             CameraHandle handle);
using SetConfigChangedClbkFn = int32_t(DH_CDECL*)(ConfigChangedCallbackFn fn, void* user, CameraContext camera,
                                                  CameraHandle handle);
using SetFwUploadClbkFn = int32_t(DH_CDECL*)(FwUploadCallbackFn fn, void* user, CameraContext camera,
                                             CameraHandle handle);
using ConnectFn = int32_t(DH_CDECL*)(CameraHandle handle, uint32_t index);
using SetToDisconnectFn = int32_t(DH_CDECL*)(CameraHandle handle, uint32_t index);
using DisconnectFn = ConnectFn;
using ForceKeyFrameFn = ConnectFn;
using IsConnectedFn = ConnectFn;
using IsCamConnectedFn = int32_t(DH_CDECL*)(CameraHandle handle);
using QuitFn = int32_t(DH_CDECL*)(CameraHandle handle);
using SetCodecFn = int32_t(DH_CDECL*)(int32_t codec, uint32_t index, CameraHandle handle);
using SetProtocolFn = SetResolutionFn;
using SetUrlFn = SetResolutionFn;
using SetVideoChannelFn = int32_t(DH_CDECL*)(int32_t channel, uint32_t index, CameraHandle handle);
using SetAddInfoFn = SetCodecFn;
using UpdateDataFn = IsCamConnectedFn;
using SetMotionEnabledFn = int32_t(DH_CDECL*)(int32_t flag, CameraHandle handle);
using SendMsgFn = int32_t(DH_CDECL*)(int32_t a, int32_t b, CameraHandle handle);
using StopFn = IsCamConnectedFn;
using MoveFn = IncIrisFn;
using StopPanTiltFn = IsCamConnectedFn;
using ZoomFn = IncIrisFn;
using SavePresetFn = SetMountingTypeFn;
using GoToPresetFn = SetMountingTypeFn;
using SetDomeAuxStateFn = SetCodecFn;
using SetWiperStateFn = SetAutoIrisFn;
// Tour operation code, two values.
using PtzTourFn = int32_t(DH_CDECL*)(int32_t code, int32_t a, int32_t b, CameraHandle handle);
using SetAuxValueFn = int32_t(DH_CDECL*)(int32_t a, int32_t b, CameraHandle handle);
using GetIPAddrFn = const char*(DH_CDECL*)(CameraHandle handle);
using SetIOEnabledFn = SetMotionEnabledFn;
using GetConfigInfoFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, CameraHandle handle);
// a, capability mask low word, capability mask high word, b.
using SetCapabilitiesFn = int32_t(DH_CDECL*)(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b,
                                             CameraHandle handle);
using SendOSDCommandFn = SetAutoIrisFn;
using SetWashDomeFn = SetAutoIrisFn;
using SetThermalDomeFn = SetAutoIrisFn;
using ScrollThermalDomeFn = IsCamConnectedFn;
using SET_DeviceBlobFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraHandle handle);
using SET_ChannelBlobFn = SET_DeviceBlobFn;
using SET_EncoderBlobFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, CameraHandle handle);
using SET_ProtocolBlobFn = SET_EncoderBlobFn;
using DeviceConnectFn = IsCamConnectedFn;
using DeviceSetToDisconnectFn = QuitFn;
using DeviceDisconnectFn = IsCamConnectedFn;
using GetConfigurationFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, CameraWord d,
                                              CameraWord e, CameraWord f, CameraHandle handle);
using SendConfigurationFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraHandle handle);
using SetImportClbkFn = int32_t(DH_CDECL*)(CameraWord a, CameraWord b, CameraWord c, ImportCallbackFn fn,
                                           void* user, CameraContext camera, CameraHandle handle);
using StartImportFn = int32_t(DH_CDECL*)(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4,
                                         CameraWord a5, CameraWord a6, CameraWord a7, CameraWord a8,
                                         CameraHandle handle);
// Import number, bandwidth in kbit/s.
using SetImportBandwidthFn = SetAuxValueFn;
using AbortImportFn = SetAutoIrisFn;
using ImportCamRemoteRecordingFn = SetAuxValueFn;
// Chunk data, chunk length, total size of the upload, last-chunk flag, 0 for the first chunk.
using FirmwareUpgradeFn = int32_t(DH_CDECL*)(const uint8_t* data, int32_t length, int32_t total, int32_t last,
                                             int32_t more, CameraHandle handle);
using SetErrorLogClbkFn = int32_t(DH_CDECL*)(ErrorLogCallbackFn fn, void* user, CameraHandle handle);

// Every camera entry point in the order of the manager's function table (position 0 first), with
// its type: X(name, type). A plugin may use it to check its exports against these types.
#define DH_CAMERA_ENTRY_POINTS(X)                                                                    \
  X(createDevice, CreateDeviceFn)                                                                    \
  X(GetId, GetIdFn)                                                                                  \
  X(GetIP, GetIPFn)                                                                                  \
  X(GetSigPort, GetSigPortFn)                                                                        \
  X(GetUser, GetUserFn)                                                                              \
  X(GetPwd, GetPwdFn)                                                                                \
  X(GetUrl, GetUrlFn)                                                                                \
  X(GetVideoChannelName, GetVideoChannelNameFn)                                                      \
  X(GetVideoChannelIdx, GetVideoChannelIdxFn)                                                        \
  X(GetVideoPort, GetVideoPortFn)                                                                    \
  X(GetProtocol, GetProtocolFn)                                                                      \
  X(SetVideoPort, SetVideoPortFn)                                                                    \
  X(GetCodec, GetCodecFn)                                                                            \
  X(GetWidth, GetWidthFn)                                                                            \
  X(GetHeight, GetHeightFn)                                                                          \
  X(SetResolution, SetResolutionFn)                                                                  \
  X(GetAddInfo, GetAddInfoFn)                                                                        \
  X(GetMountingType, GetMountingTypeFn)                                                              \
  X(SetAudioChannel, SetAudioChannelFn)                                                              \
  X(SetMountingType, SetMountingTypeFn)                                                              \
  X(SetAutoIris, SetAutoIrisFn)                                                                      \
  X(IncIris, IncIrisFn)                                                                              \
  X(SetAutoFocus, SetAutoFocusFn)                                                                    \
  X(IncFocus, IncFocusFn)                                                                            \
  X(SendTalk, SendTalkFn)                                                                            \
  X(TalkTurnOnOff, TalkTurnOnOffFn)                                                                  \
  X(GetDeviceInformation, GetDeviceInformationFn)                                                    \
  X(SetVideoClbk, SetVideoClbkFn)                                                                    \
  X(SetAudioClbk, SetAudioClbkFn)                                                                    \
  X(SetDisconnectClbk, SetDisconnectClbkFn)                                                          \
  X(SetDomeDataClbk, SetDomeDataClbkFn)                                                              \
  X(SetAlarmClbk, SetAlarmClbkFn)                                                                    \
  X(SetAuxClbk, SetAuxClbkFn)                                                                        \
  X(SetMetaDataClbk, SetMetaDataClbkFn)                                                              \
  X(SetConfigChangedClbk, SetConfigChangedClbkFn)                                                    \
  X(SetFwUploadClbk, SetFwUploadClbkFn)                                                              \
  X(Connect, ConnectFn)                                                                              \
  X(SetToDisconnect, SetToDisconnectFn)                                                              \
  X(Disconnect, DisconnectFn)                                                                        \
  X(ForceKeyFrame, ForceKeyFrameFn)                                                                  \
  X(IsConnected, IsConnectedFn)                                                                      \
  X(IsCamConnected, IsCamConnectedFn)                                                                \
  X(Quit, QuitFn)                                                                                    \
  X(SetCodec, SetCodecFn)                                                                            \
  X(SetProtocol, SetProtocolFn)                                                                      \
  X(SetUrl, SetUrlFn)                                                                                \
  X(SetVideoChannel, SetVideoChannelFn)                                                              \
  X(SetAddInfo, SetAddInfoFn)                                                                        \
  X(UpdateData, UpdateDataFn)                                                                        \
  X(SetMotionEnabled, SetMotionEnabledFn)                                                            \
  X(SendMsg, SendMsgFn)                                                                              \
  X(Stop, StopFn)                                                                                    \
  X(Move, MoveFn)                                                                                    \
  X(StopPanTilt, StopPanTiltFn)                                                                      \
  X(Zoom, ZoomFn)                                                                                    \
  X(SavePreset, SavePresetFn)                                                                        \
  X(GoToPreset, GoToPresetFn)                                                                        \
  X(SetDomeAuxState, SetDomeAuxStateFn)                                                              \
  X(SetWiperState, SetWiperStateFn)                                                                  \
  X(PtzTour, PtzTourFn)                                                                              \
  X(SetAuxValue, SetAuxValueFn)                                                                      \
  X(GetIPAddr, GetIPAddrFn)                                                                          \
  X(SetIOEnabled, SetIOEnabledFn)                                                                    \
  X(GetConfigInfo, GetConfigInfoFn)                                                                  \
  X(SetCapabilities, SetCapabilitiesFn)                                                              \
  X(SendOSDCommand, SendOSDCommandFn)                                                                \
  X(SetWashDome, SetWashDomeFn)                                                                      \
  X(SetThermalDome, SetThermalDomeFn)                                                                \
  X(ScrollThermalDome, ScrollThermalDomeFn)                                                          \
  X(SET_DeviceBlob, SET_DeviceBlobFn)                                                                \
  X(SET_ChannelBlob, SET_ChannelBlobFn)                                                              \
  X(SET_EncoderBlob, SET_EncoderBlobFn)                                                              \
  X(SET_ProtocolBlob, SET_ProtocolBlobFn)                                                            \
  X(DeviceConnect, DeviceConnectFn)                                                                  \
  X(DeviceSetToDisconnect, DeviceSetToDisconnectFn)                                                  \
  X(DeviceDisconnect, DeviceDisconnectFn)                                                            \
  X(GetConfiguration, GetConfigurationFn)                                                            \
  X(SendConfiguration, SendConfigurationFn)                                                          \
  X(SetImportClbk, SetImportClbkFn)                                                                  \
  X(StartImport, StartImportFn)                                                                      \
  X(SetImportBandwidth, SetImportBandwidthFn)                                                        \
  X(AbortImport, AbortImportFn)                                                                      \
  X(ImportCamRemoteRecording, ImportCamRemoteRecordingFn)                                            \
  X(FirmwareUpgrade, FirmwareUpgradeFn)                                                              \
  X(SetErrorLogClbk, SetErrorLogClbkFn)

// Number of entry points in the function table.
constexpr int kCameraEntryPointCount = 0
#define DH_COUNT_CAMERA_ENTRY(name, type) +1
    DH_CAMERA_ENTRY_POINTS(DH_COUNT_CAMERA_ENTRY);
#undef DH_COUNT_CAMERA_ENTRY
static_assert(kCameraEntryPointCount == 85, "the function table has 85 entry points");
