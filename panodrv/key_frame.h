#pragma once
// The key-frame test of every codec a stream can carry. It looks only at the first bytes of the
// frame (or the JPEG segment headers for MxPEG) and never reads at or past length.
#include <cstdint>

namespace panodrv {

// 1 when the frame is a key frame of the codec, else 0; 0 for null data or length <= 0.
int32_t IsKeyFrameData(const uint8_t* data, int32_t length, int32_t codec);

}  // namespace panodrv
