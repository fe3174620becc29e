#pragma once
// General device facet of a camera: identity, configuration, I/O and the device-wide callbacks.
// Its operations open the primary table that INetworkCamera shares; the slot order is a binary
// interface towards separately built hosts and must not change.
#include <cstdint>
#include <string>

#include "common/camera_abi.h"

class INetGenDev {
 public:
  virtual uint32_t GetId() = 0;                                                       // 0
  virtual const void* GetXmlDesc() = 0;                                               // 1
  virtual uint32_t GetIP() = 0;                                                       // 2
  virtual const char* GetIPAddr() = 0;                                                // 3
  virtual uint32_t GetSigPort() = 0;                                                  // 4
  virtual const char* GetDeviceModel() = 0;                                           // 5
  virtual const char* GetDeviceVendor() = 0;                                          // 6
  virtual const char* GetUser() = 0;                                                  // 7
  virtual const char* GetPwd() = 0;                                                   // 8
  virtual int32_t GetConfigInfo(CameraWord a, CameraWord b, CameraWord c) = 0;        // 9
  virtual int32_t SetCapabilities(int32_t a, uint32_t maskLow, uint32_t maskHigh, int32_t b) = 0;  // 10
  virtual int32_t SET_DeviceBlob(CameraWord a, CameraWord b) = 0;                     // 11
  // The strings are written only when the result is 0.
  virtual int32_t GetDeviceInformation(std::string& vendor, std::string& model, std::string& firmware,
                                       std::string& mac, std::string& record) = 0;    // 12
  virtual int32_t IsCamConnected() = 0;                                               // 13
  virtual int32_t SetAlarmClbk(AlarmDescriptionCallbackFn description, AlarmStateCallbackFn state,
                               void* user) = 0;                                       // 14
  virtual int32_t SetAuxClbk(AuxDescriptionCallbackFn description, AuxStateCallbackFn state,
                             void* user) = 0;                                         // 15
  virtual int32_t SetMetaDataClbk(MetadataCallbackFn fn, void* user) = 0;             // 16
  virtual int32_t SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user) = 0;   // 17
  virtual int32_t SetFwUploadClbk(FwUploadCallbackFn fn, void* user) = 0;             // 18
  virtual int32_t SetDisconnectClbk(DisconnectCallbackFn fn, void* user) = 0;         // 19
  virtual int32_t SetErrorLogClbk(ErrorLogCallbackFn fn, void* user) = 0;             // 20
  virtual int32_t UpdateData() = 0;                                                   // 21
  virtual int32_t SendMsg(int32_t a, int32_t b) = 0;                                  // 22
  virtual int32_t SetIOEnabled(int32_t flag) = 0;                                     // 23
  virtual int32_t SetAuxValue(int32_t a, int32_t b) = 0;                              // 24
  virtual int32_t DeviceConnect() = 0;                                                // 25
  virtual int32_t DeviceSetToDisconnect() = 0;                                        // 26
  virtual int32_t DeviceDisconnect() = 0;                                             // 27
  virtual int32_t GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                                   CameraWord f) = 0;                                 // 28
  virtual int32_t SendConfiguration(CameraWord a, CameraWord b) = 0;                  // 29
  // Chunk data, chunk length, total size, last-chunk flag, 0 for the first chunk.
  virtual int32_t FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last,
                                  int32_t more) = 0;                                  // 30

 protected:
  ~INetGenDev() = default;
};
