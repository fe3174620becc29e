#include "panodrv/key_frame.h"

#include <cstddef>
#include <cstring>

#include "common/media_records.h"

namespace panodrv {

namespace {

bool startsWith(const uint8_t* data, size_t length, const uint8_t* prefix, size_t prefixLength) {
  return length >= prefixLength && std::memcmp(data, prefix, prefixLength) == 0;
}

int32_t mpeg4KeyFrame(const uint8_t* data, size_t length) {
  static const uint8_t kVisualObjectSequence[] = {0x00, 0x00, 0x01, 0xB0};
  static const uint8_t kVideoObject[] = {0x00, 0x00, 0x01, 0x01};
  static const uint8_t kVideoObjectLayer[] = {0x00, 0x00, 0x01, 0x20};
  return startsWith(data, length, kVisualObjectSequence, 4) || startsWith(data, length, kVideoObject, 4) ||
         startsWith(data, length, kVideoObjectLayer, 4);
}

int32_t h264KeyFrame(const uint8_t* data, size_t length) {
  static const uint8_t kStartCode[] = {0x00, 0x00, 0x00, 0x01};
  // NAL unit types 5 (IDR slice) and 7 (sequence parameter set) both give 5 under the mask.
  return length >= 5 && startsWith(data, length, kStartCode, 4) && (data[4] & 0x1D) == 5;
}

int32_t h263KeyFrame(const uint8_t* data, size_t length) { return length >= 5 && (data[4] & 0x02) == 0; }

// Walks the segments behind the start-of-image marker: a MxPEG key frame carries the camera's
// "#:M1IMG" comment or application segment, or a quantisation table right after the headers.
int32_t mxpegKeyFrame(const uint8_t* data, size_t length) {
  static const uint8_t kImageTag[] = {0x23, 0x3A, 0x4D, 0x31, 0x49, 0x4D, 0x47};
  size_t i = 0;
  while (i + 2 < length && data[i + 2] == 0xFF) {
    if (i + 3 >= length) return 0;
    const uint8_t marker = data[i + 3];
    if (!((marker == 0xFE || marker == 0xE0) && i + 8 < length)) break;
    if (i + 12 < length && std::memcmp(data + i + 6, kImageTag, sizeof kImageTag) == 0) return 1;
    i += 256u * data[i + 4] + data[i + 5] + 2;
  }
  return (i + 3 < length && data[i + 2] == 0xFF && data[i + 3] == 0xDB) ? 1 : 0;
}

}  // namespace

int32_t IsKeyFrameData(const uint8_t* data, int32_t length, int32_t codec) {
  if (data == nullptr || length <= 0) return 0;
  const size_t size = static_cast<size_t>(length);
  switch (codec) {
    case kCodecMpeg4:
    case kCodecMpeg4R5:
      return mpeg4KeyFrame(data, size);
    case kCodecH264:
      return h264KeyFrame(data, size);
    case kCodecJpeg:
      return 1;
    case kCodecH263:
      return h263KeyFrame(data, size);
    case kCodecMxpeg:
      return mxpegKeyFrame(data, size);
    default:
      return 0;
  }
}

}  // namespace panodrv
