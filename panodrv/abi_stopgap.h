/*
 * Declares the binary interface between protocol objects, the camera that drives them and the
 * host: codec numbers, byte-packed records, an abstract class and callback types. The camera
 * registers its callbacks through the Set...Clbk methods, and media, alarms and state changes come
 * back through them. The host callbacks carry similar data onward, with a context in front and a
 * user pointer at the end in all but the error log one. Field order, method order, argument lists
 * and calling convention must agree on both sides of each call, so a change here means rebuilding
 * both.
 */
#pragma once
// TEMPORARY: stands in for common/protocol_abi.h, common/camera_abi.h, common/media_records.h and
// panodrv/comm_protocol.h until those land; removed at the merge.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/calling_convention.h"

// The fixed 32-bit type matches the int32_t codec fields and arguments. Each value is written out
// because the numbers have gaps, so adding an entry does not shift the others.
enum CodecNumber : int32_t {
  kCodecMpeg4 = 4,
  kCodecH264 = 6,
  kCodecJpeg = 8,
  kCodecH263 = 10,
  kCodecMpeg4R5 = 11,
  kCodecMxpeg = 12,
  kCodecProfileDependent = 100,
};

#pragma pack(push, 1)
// 52 bytes: six 32-bit fields, two 16-bit ones at offsets 24 and 26, then six reserved words from
// 28. The reserved fields hold the later ones in place and cannot be dropped.
struct VideoFrameInfo {
  int32_t keyFrame;
  int32_t codec;
  int32_t reserved1;
  // Height comes before width, so a 1920 by 1080 picture has 1080 at offset 12 and 1920 at offset
  // 16. Assigning by name avoids swapping them.
  int32_t height;
  int32_t width;
  int32_t reserved2;
  uint16_t extWidth;
  uint16_t extHeight;
  int32_t reserved3[6];
};
// 32 bytes. Packing to one byte stops the compiler from adding padding, so the gaps are spelled
// out: pad1 brings value to offset 8, and pad2 brings extraLength to 18 and param1 to 20.
struct AudioInfo {
  int32_t audioType;
  uint8_t flag;
  uint8_t pad1[3];
  int32_t value;
  // Room for four bytes only, while ProtocolAudioCallback passes its extra data as a pointer with
  // a 32-bit length. A copy into this field has to be limited by the array, not by the length
  // received.
  uint8_t extra[4];
  uint8_t pad2[2];
  uint16_t extraLength;
  int32_t param1;
  int32_t param2;
  int32_t param3;
};
#pragma pack(pop)
// The braces zero every field, the reserved ones included; keyFrame then becomes -1, so a record
// in which it was never filled in differs from one that says 0.
inline VideoFrameInfo freshVideoFrameInfo() {
  VideoFrameInfo info{};
  info.keyFrame = -1;
  return info;
}

// Protocol-side callbacks (the camera hands these to protocol objects).
using ProtocolFrameCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, uint32_t streamIndex,
                                                   int32_t isMetadata, void* camera, int32_t codec);
using ProtocolVideoCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, int32_t a3, uint32_t timeLow,
                                                   uint32_t timeHigh, int32_t a6, VideoFrameInfo* info,
                                                   uint32_t streamIndex, void* camera);
using ProtocolAudioCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, int32_t a3, int32_t a4,
                                                   int32_t a5, int32_t audioType, int32_t value, int32_t flag,
                                                   const uint8_t* extraData, int32_t extraLength, void* camera);
using ProtocolAlarmCallback = int32_t(DH_STDCALL*)(uint32_t id, int32_t add, const char* name, int32_t state,
                                                   int32_t type, void* camera);
using ProtocolAlarmStateCallback = int32_t(DH_STDCALL*)(int32_t state, uint32_t id, int32_t a3, int32_t a4,
                                                        int32_t a5, void* camera);
using ProtocolAliveCallback = int32_t(DH_STDCALL*)(int32_t value);
using ProtocolAuxCallback = int32_t(DH_STDCALL*)(uint32_t id, int32_t add, const char* name, int32_t state,
                                                 void* camera);
using ProtocolAuxStateCallback = int32_t(DH_STDCALL*)(int32_t state, uint32_t id, void* camera);
using ProtocolDomeDataCallback = int32_t(DH_STDCALL*)(intptr_t value, void* camera);
using ProtocolMetadataCallback = int32_t(DH_STDCALL*)(const uint8_t* data, int32_t length, uint32_t timeLow,
                                                      uint32_t timeHigh, int32_t a5, int32_t a6, void* camera);
using ProtocolConfigChangedCallback = int32_t(DH_STDCALL*)(void* camera, intptr_t value);
using ProtocolDisconnCallback = int32_t(DH_STDCALL*)(void* camera);

// Calls go through the virtual table by position, so the order of declaration is part of the
// interface. Counting GetName as 0, Connect is 4; a method inserted above it would make a caller
// built earlier reach the wrong function. The same holds for removing or reordering methods.
class INC_CommProtocol {
 public:
  // Lets an object be deleted through this base. It also takes its place in the table ahead of
  // GetName: one entry with MSVC, two under the Itanium C++ ABI.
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
  // The user pointer has its counterpart in the callback's void* camera argument, so what it
  // points to must stay alive as long as frames can still arrive.
  virtual int32_t SetVideoClbk(ProtocolVideoCallback callback, void* user) = 0;
  virtual int32_t SetAudioClbk(ProtocolAudioCallback callback, void* user) = 0;
  virtual int32_t SetDisconnClbk(ProtocolDisconnCallback callback, void* user) = 0;
  virtual int32_t SetDomeDataClbk(ProtocolDomeDataCallback callback, void* user) = 0;
  // ProtocolAliveCallback has no pointer argument, so unlike the others it cannot learn from its
  // arguments which camera it is called for.
  virtual int32_t SetAliveClbk(ProtocolAliveCallback callback, void* user) = 0;
  // Takes two callbacks with a single user pointer: one describes an alarm with its name and type,
  // the other reports a state by id. Both therefore work on the same object.
  virtual int32_t SetAlarmClbk(ProtocolAlarmCallback alarm, ProtocolAlarmStateCallback state, void* user) = 0;
  virtual int32_t SetAuxClbk(ProtocolAuxCallback aux, ProtocolAuxStateCallback state, void* user) = 0;
  // This callback receives the camera as its first argument, while the others with several
  // arguments take it last.
  virtual int32_t SetConfigChangedClbk(ProtocolConfigChangedCallback callback, void* user) = 0;
  virtual int32_t SetMetaDataClbk(ProtocolMetadataCallback callback, void* user) = 0;
  virtual int32_t Forward19(int32_t a, int32_t b) = 0;
  virtual int32_t IsConnected() = 0;
  virtual int32_t SendMsg(int32_t a, int32_t b) = 0;
  virtual int32_t RequAlarmAuxStat() = 0;
  virtual int32_t SetAuxValue(int32_t a, int32_t b) = 0;
};

// Host callbacks.
using VideoClbkFn = void(DH_STDCALL*)(void* context, const uint8_t* data, int32_t length, int32_t a3,
                                      uint32_t timeLow, uint32_t timeHigh, VideoFrameInfo* info, uint32_t streamIndex,
                                      void* user);
using AudioClbkFn = void(DH_STDCALL*)(void* context, const uint8_t* data, int32_t length, int32_t a3, int32_t a4,
                                      int32_t a5, AudioInfo* info, void* user);
using DisconnectClbkFn = void(DH_STDCALL*)(void* context, void* user);
using DomeDataClbkFn = void(DH_STDCALL*)(void* context, intptr_t value, void* user);
using AlarmDescClbkFn = void(DH_STDCALL*)(void* context, uint32_t id, int32_t added, const char* name, int32_t state,
                                          int32_t type, void* user);
using AlarmStateClbkFn = void(DH_STDCALL*)(void* context, int32_t state, uint32_t id, int32_t type, int32_t a3,
                                           int32_t a4, int32_t a5, void* user);
using AuxDescClbkFn = void(DH_STDCALL*)(void* context, uint32_t id, int32_t added, const char* name, int32_t state,
                                        void* user);
using AuxStateClbkFn = void(DH_STDCALL*)(void* context, int32_t state, uint32_t id, void* user);
using MetaDataClbkFn = void(DH_STDCALL*)(void* context, const char* text, int32_t length, uint32_t timeLow,
                                         uint32_t timeHigh, int32_t zero, int32_t kind, void* user);
using ConfigChangedClbkFn = void(DH_STDCALL*)(void* context, intptr_t value, void* user);
using FwUploadClbkFn = void(DH_STDCALL*)(void* context, int32_t status, void* user);
using ErrorLogClbkFn = void(DH_STDCALL*)(void* user, const char* text);
