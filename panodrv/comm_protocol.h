#pragma once
// One protocol instance as the camera sees it: a stream carried by a protocol plugin. The
// operations are declared in the order of the wrapper's virtual table; each answers what the
// protocol plugin answered.
#include <cstdint>

#include "common/protocol_abi.h"

class INC_CommProtocol {
 public:
  virtual ~INC_CommProtocol() = default;

  virtual const char* GetName() = 0;
  virtual uint32_t GetIP() = 0;
  virtual int32_t GetPort() = 0;
  virtual const char* GetUser() = 0;
  virtual int32_t Connect() = 0;
  virtual int32_t SetToDisconnect() = 0;
  virtual int32_t Disconnect() = 0;
  virtual int32_t ForceKeyFrame() = 0;
  virtual int32_t Quit() = 0;
  virtual int32_t IsKeyFrame(const uint8_t* data, int32_t length, int32_t codec) = 0;
  virtual int32_t SetVideoClbk(ProtocolVideoCallback callback, void* user) = 0;
  virtual int32_t SetAudioClbk(ProtocolAudioCallback callback, void* user) = 0;
  virtual int32_t SetDisconnClbk(ProtocolDisconnCallback callback, void* user) = 0;
  virtual int32_t SetDomeDataClbk(ProtocolDomeDataCallback callback, void* user) = 0;
  virtual int32_t SetAliveClbk(ProtocolAliveCallback callback, void* user) = 0;
  virtual int32_t SetAlarmClbk(ProtocolAlarmCallback alarm, ProtocolAlarmStateCallback state, void* user) = 0;
  virtual int32_t SetAuxClbk(ProtocolAuxCallback aux, ProtocolAuxStateCallback state, void* user) = 0;
  virtual int32_t SetConfigChangedClbk(ProtocolConfigChangedCallback callback, void* user) = 0;
  virtual int32_t SetMetaDataClbk(ProtocolMetadataCallback callback, void* user) = 0;
  virtual int32_t Forward19(int32_t a, int32_t b) = 0;
  virtual int32_t IsConnected() = 0;
  virtual int32_t SendMsg(int32_t a, int32_t b) = 0;
  virtual int32_t RequAlarmAuxStat() = 0;
  virtual int32_t SetAuxValue(int32_t a, int32_t b) = 0;
};
