#pragma once
// CNC_CommProtWrap: one protocol instance of a protocol plugin that the manager loaded, reached
// through the plugin's entry-point table. Every operation forwards to the table with the
// instance handle first and answers the plugin's result unchanged.
#include <cstdint>
#include <memory>
#include <string>

#include "common/protocol_abi.h"
#include "common/result_codes.h"
#include "panodrv/comm_protocol.h"

class CNC_CommProtWrap : public INC_CommProtocol {
 public:
  // Obtains the table of the named protocol; table() is null when the manager has none.
  explicit CNC_CommProtWrap(const char* protocolName);
  // PQuit, then the table's use is handed back to the manager (only when a table was obtained).
  ~CNC_CommProtWrap() override;

  CNC_CommProtWrap(const CNC_CommProtWrap&) = delete;
  CNC_CommProtWrap& operator=(const CNC_CommProtWrap&) = delete;

  const char* GetName() override;
  uint32_t GetIP() override;
  int32_t GetPort() override;
  const char* GetUser() override;
  int32_t Connect() override;
  int32_t SetToDisconnect() override;
  int32_t Disconnect() override;
  int32_t ForceKeyFrame() override;
  int32_t Quit() override;
  int32_t IsKeyFrame(const uint8_t* data, int32_t length, int32_t codec) override;
  int32_t SetVideoClbk(ProtocolVideoCallback callback, void* user) override;
  int32_t SetAudioClbk(ProtocolAudioCallback callback, void* user) override;
  int32_t SetDisconnClbk(ProtocolDisconnCallback callback, void* user) override;
  int32_t SetDomeDataClbk(ProtocolDomeDataCallback callback, void* user) override;
  int32_t SetAliveClbk(ProtocolAliveCallback callback, void* user) override;
  int32_t SetAlarmClbk(ProtocolAlarmCallback alarm, ProtocolAlarmStateCallback state, void* user) override;
  int32_t SetAuxClbk(ProtocolAuxCallback aux, ProtocolAuxStateCallback state, void* user) override;
  int32_t SetConfigChangedClbk(ProtocolConfigChangedCallback callback, void* user) override;
  int32_t SetMetaDataClbk(ProtocolMetadataCallback callback, void* user) override;
  int32_t Forward19(int32_t a, int32_t b) override;
  int32_t IsConnected() override;
  int32_t SendMsg(int32_t a, int32_t b) override;
  int32_t RequAlarmAuxStat() override;
  int32_t SetAuxValue(int32_t a, int32_t b) override;

  const std::string& protocolName() const { return protocolName_; }
  const ProtocolFunctionTable* table() const { return table_; }
  ProtocolHandle instance() const { return instance_; }

 private:
  friend std::unique_ptr<CNC_CommProtWrap> CreateProtocolWrap(uint32_t, int32_t, const char*, const char*,
                                                               const char*, const char*, uint16_t, int32_t,
                                                               ProtocolFrameCallback, int32_t, void*);
  template <class Fn>
  Fn entry(ProtocolSlot slot) const {
    return protocolSlot<Fn>(*table_, slot);
  }
  int32_t callHandleOnly(ProtocolSlot slot, int32_t whenMissing);
  // Takes one use of the table for a created instance only: set once PCreateProtocol has run.
  bool created_ = false;

  std::string protocolName_;
  const ProtocolFunctionTable* table_ = nullptr;
  ProtocolHandle instance_ = nullptr;
  // The manager values the table was obtained with: its use goes back to the same place.
  void* context_ = nullptr;
  ReleaseProtocolFn release_ = nullptr;
};

// Result of an operation whose entry point the protocol plugin does not export ("Not Implemented").
// Operations answering a yes/no (IsConnected, IsKeyFrame) answer 0 instead, and GetName/GetUser null.
constexpr int32_t kProtocolEntryMissing = kResultNotImplemented;

// Creates a protocol instance of the named protocol plugin with PCreateProtocol and the ten values.
// Null when the manager has no such protocol, when the plugin lacks PCreateProtocol, or when
// name is null; in those cases no instance exists and the table's use, if any, is handed back.
std::unique_ptr<CNC_CommProtWrap> CreateProtocolWrap(uint32_t address, int32_t options, const char* name,
                                                     const char* user, const char* password, const char* url,
                                                     uint16_t port, int32_t reserved, ProtocolFrameCallback callback,
                                                     int32_t index, void* userValue);
