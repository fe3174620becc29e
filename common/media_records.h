#pragma once
// Records that travel with media from a camera plugin to the host's callbacks, and the codec
// numbers streams and frames carry. Both records are byte-exact: the host reads them by offset.
#include <cstddef>
#include <cstdint>

// Codec numbers as streams, frames and SetCodec/GetCodec carry them.
enum CodecNumber : int32_t {
  kCodecMpeg4 = 4,
  kCodecH264 = 6,
  kCodecJpeg = 8,
  kCodecH263 = 10,
  kCodecMpeg4R5 = 11,
  kCodecMxpeg = 12,
  // The stream's profile decides; frames then carry the codec the protocol reports.
  kCodecProfileDependent = 100,
};

#pragma pack(push, 1)

// Handed by pointer with every video frame; lives on the delivering thread's stack for one call.
struct VideoFrameInfo {
  int32_t keyFrame;  // 1 key frame, 0 other frame, -1 not yet decided
  int32_t codec;     // CodecNumber
  int32_t reserved1;
  int32_t height;
  int32_t width;
  int32_t reserved2;
  uint16_t extWidth;   // 0, or 1920 for a full-HD frame the protocol left unmarked
  uint16_t extHeight;  // 0, or 1080
  int32_t reserved3[6];
};

// Handed by pointer with every audio block.
struct AudioInfo {
  int32_t audioType;  // never 0
  uint8_t flag;
  uint8_t pad1[3];
  int32_t value;
  uint8_t extra[4];
  uint8_t pad2[2];
  uint16_t extraLength;
  int32_t param1;
  int32_t param2;
  int32_t param3;
};

#pragma pack(pop)

static_assert(sizeof(VideoFrameInfo) == 52, "VideoFrameInfo is 52 bytes");
static_assert(offsetof(VideoFrameInfo, extWidth) == 24 && offsetof(VideoFrameInfo, extHeight) == 26 &&
                  offsetof(VideoFrameInfo, reserved3) == 28,
              "VideoFrameInfo field offsets");
static_assert(sizeof(AudioInfo) == 32, "AudioInfo is 32 bytes");
static_assert(offsetof(AudioInfo, value) == 8 && offsetof(AudioInfo, extra) == 12 &&
                  offsetof(AudioInfo, extraLength) == 18 && offsetof(AudioInfo, param1) == 20 &&
                  offsetof(AudioInfo, param3) == 28,
              "AudioInfo field offsets");

// A fresh frame record: key frame undecided, everything else 0.
inline VideoFrameInfo freshVideoFrameInfo() {
  VideoFrameInfo info{};
  info.keyFrame = -1;
  return info;
}
