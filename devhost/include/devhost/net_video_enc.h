#pragma once
// Video encoder (stream) facet of a camera; every operation names a stream index. Slot order is a
// binary interface; do not reorder.
#include <cstdint>

#include "common/camera_abi.h"

class INetVideoEnc {
 public:
  // Codec name of the stream; empty for a codec without a name.
  virtual const char* GetCodec(uint32_t index) = 0;                        // 0
  // Non-zero, without reaching the camera, for a name outside the codec table.
  virtual int32_t SetCodec(const char* name, uint32_t index) = 0;          // 1
  virtual int32_t Connect(uint32_t index) = 0;                             // 2
  virtual int32_t SetToDisconnect(uint32_t index) = 0;                     // 3
  virtual int32_t Disconnect(uint32_t index) = 0;                          // 4
  virtual int32_t IsConnected(uint32_t index) = 0;                         // 5
  virtual int32_t ForceKeyFrame(uint32_t index) = 0;                       // 6
  virtual int32_t GetVideoPort(uint32_t index) = 0;                        // 7
  virtual int32_t SetVideoPort(uint32_t port, uint32_t index) = 0;         // 8
  virtual uint32_t GetWidth(uint32_t index) = 0;                           // 9
  virtual uint32_t GetHeight(uint32_t index) = 0;                          // 10
  virtual int32_t SetResolution(const char* text, uint32_t index) = 0;     // 11
  virtual int32_t GetAddInfo(uint32_t index) = 0;                          // 12
  virtual int32_t SetAddInfo(int32_t value, uint32_t index) = 0;           // 13
  virtual int32_t SetProtocol(const char* text, uint32_t index) = 0;       // 14
  virtual const char* GetProtocol(uint32_t index) = 0;                     // 15
  virtual int32_t SetUrl(const char* text, uint32_t index) = 0;            // 16
  virtual int32_t SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c) = 0;   // 17
  virtual int32_t SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c) = 0;  // 18
  virtual const char* GetUrl(uint32_t index) = 0;                          // 19

 protected:
  ~INetVideoEnc() = default;
};
