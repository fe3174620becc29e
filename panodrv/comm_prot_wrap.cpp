#include "panodrv/comm_prot_wrap.h"

#include "common/result_codes.h"
#include "panodrv/protocol_interface.h"

CNC_CommProtWrap::CNC_CommProtWrap(const char* protocolName)
    : protocolName_(protocolName != nullptr ? protocolName : "") {
  const panodrv::ProtocolInterface& manager = panodrv::protocolInterface();
  context_ = manager.context;
  release_ = manager.release;
  if (manager.acquire != nullptr) table_ = manager.acquire(context_, protocolName_.c_str());
}

CNC_CommProtWrap::~CNC_CommProtWrap() {
  if (table_ == nullptr) return;
  // PQuit is the instance's last call; only then may the manager let the library go.
  if (created_) {
    if (auto quit = entry<PHandleOnlyFn>(kSlotPQuit)) quit(instance_);
  }
  if (release_ != nullptr) release_(context_, protocolName_.c_str());
}

int32_t CNC_CommProtWrap::callHandleOnly(ProtocolSlot slot, int32_t whenMissing) {
  auto fn = entry<PHandleOnlyFn>(slot);
  return fn != nullptr ? fn(instance_) : whenMissing;
}

const char* CNC_CommProtWrap::GetName() {
  auto fn = entry<PGetNameFn>(kSlotPGetName);
  return fn != nullptr ? fn(instance_) : nullptr;
}

uint32_t CNC_CommProtWrap::GetIP() {
  auto fn = entry<PGetIPFn>(kSlotPGetIP);
  return fn != nullptr ? fn(instance_) : 0;
}

int32_t CNC_CommProtWrap::GetPort() {
  auto fn = entry<PGetPortFn>(kSlotPGetPort);
  return fn != nullptr ? fn(instance_) : 0;
}

const char* CNC_CommProtWrap::GetUser() {
  auto fn = entry<PGetUserFn>(kSlotPGetUser);
  return fn != nullptr ? fn(instance_) : nullptr;
}

int32_t CNC_CommProtWrap::Connect() { return callHandleOnly(kSlotPConnect, kProtocolEntryMissing); }
int32_t CNC_CommProtWrap::SetToDisconnect() { return callHandleOnly(kSlotPSetToDisconnect, kProtocolEntryMissing); }
int32_t CNC_CommProtWrap::Disconnect() { return callHandleOnly(kSlotPDisconnect, kProtocolEntryMissing); }
int32_t CNC_CommProtWrap::ForceKeyFrame() { return callHandleOnly(kSlotPForceKeyFrame, kProtocolEntryMissing); }
int32_t CNC_CommProtWrap::Quit() { return callHandleOnly(kSlotPQuit, kProtocolEntryMissing); }
int32_t CNC_CommProtWrap::IsConnected() { return callHandleOnly(kSlotPIsConnected, 0); }
int32_t CNC_CommProtWrap::RequAlarmAuxStat() { return callHandleOnly(kSlotPRequAlarmAuxStat, kProtocolEntryMissing); }

int32_t CNC_CommProtWrap::IsKeyFrame(const uint8_t* data, int32_t length, int32_t codec) {
  auto fn = entry<PIsKeyFrameFn>(kSlotPIsKeyFrame);
  return fn != nullptr ? fn(instance_, data, length, codec) : 0;
}

int32_t CNC_CommProtWrap::SetVideoClbk(ProtocolVideoCallback callback, void* user) {
  auto fn = entry<PSetVideoClbkFn>(kSlotPSetVideoClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetAudioClbk(ProtocolAudioCallback callback, void* user) {
  auto fn = entry<PSetAudioClbkFn>(kSlotPSetAudioClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetDisconnClbk(ProtocolDisconnCallback callback, void* user) {
  auto fn = entry<PSetDisconnClbkFn>(kSlotPSetDisconnClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetDomeDataClbk(ProtocolDomeDataCallback callback, void* user) {
  auto fn = entry<PSetDomeDataClbkFn>(kSlotPSetDomeDataClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetAliveClbk(ProtocolAliveCallback callback, void* user) {
  auto fn = entry<PSetAliveClbkFn>(kSlotPSetAliveClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetAlarmClbk(ProtocolAlarmCallback alarm, ProtocolAlarmStateCallback state, void* user) {
  auto fn = entry<PSetAlarmClbkFn>(kSlotPSetAlarmClbk);
  return fn != nullptr ? fn(instance_, alarm, state, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetAuxClbk(ProtocolAuxCallback aux, ProtocolAuxStateCallback state, void* user) {
  auto fn = entry<PSetAuxClbkFn>(kSlotPSetAuxClbk);
  return fn != nullptr ? fn(instance_, aux, state, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetConfigChangedClbk(ProtocolConfigChangedCallback callback, void* user) {
  auto fn = entry<PSetConfigChangedClbkFn>(kSlotPSetConfigChangedClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

// The table puts the metadata setter at position 20 and leaves 19 unnamed; the virtual order has
// them the other way round.
int32_t CNC_CommProtWrap::SetMetaDataClbk(ProtocolMetadataCallback callback, void* user) {
  auto fn = entry<PSetMetaDataClbkFn>(kSlotPSetMetaDataClbk);
  return fn != nullptr ? fn(instance_, callback, user) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::Forward19(int32_t a, int32_t b) {
  auto fn = entry<PSlot19Fn>(kSlotUnnamed19);
  return fn != nullptr ? fn(instance_, a, b) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SendMsg(int32_t a, int32_t b) {
  auto fn = entry<PSendMsgFn>(kSlotPSendMsg);
  return fn != nullptr ? fn(instance_, a, b) : kProtocolEntryMissing;
}

int32_t CNC_CommProtWrap::SetAuxValue(int32_t a, int32_t b) {
  auto fn = entry<PSetAuxValueFn>(kSlotPSetAuxValue);
  return fn != nullptr ? fn(instance_, a, b) : kProtocolEntryMissing;
}

std::unique_ptr<CNC_CommProtWrap> CreateProtocolWrap(uint32_t address, int32_t options, const char* name,
                                                     const char* user, const char* password, const char* url,
                                                     uint16_t port, int32_t reserved, ProtocolFrameCallback callback,
                                                     int32_t index, void* userValue) {
  if (name == nullptr) return nullptr;
  auto wrap = std::make_unique<CNC_CommProtWrap>(name);
  if (wrap->table_ == nullptr) return nullptr;
  auto create = wrap->entry<PCreateProtocolFn>(kSlotPCreateProtocol);
  // Without PCreateProtocol there is no instance to drive: hand the table back (the destructor
  // releases it and, with no instance, calls nothing else).
  if (create == nullptr) return nullptr;
  wrap->instance_ = create(address, options, user, password, url, port, reserved, callback, index, userValue);
  wrap->created_ = true;
  return wrap;
}
