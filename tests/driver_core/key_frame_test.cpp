/*
 * Checks panodrv::IsKeyFrameData, which answers 1 or 0 for a frame and a codec number. A table of
 * small hand-made frames covers the expected answers, and further tests cover missing data and the
 * segment walk of codec 12. Calls with real frames go through keyFrame, whose exact-size copy lets
 * a sanitizer catch overreads even where the answer is right.
 */
#include "panodrv/key_frame.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct KeyFrameCase {
  const char* name;
  int32_t codec;
  Bytes frame;
  int32_t expected;
};

// Each frame sits in a heap block of exactly its size, so a sanitizer build sees any read past it.
int32_t keyFrame(const Bytes& frame, int32_t codec) {
  // A vector may own spare capacity behind its last element, which could hide a short overread;
  // this block has none.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size()]);
  std::copy(frame.begin(), frame.end(), exact.get());
  return panodrv::IsKeyFrameData(exact.get(), static_cast<int32_t>(frame.size()), codec);
}

const Bytes kMxpegTaggedComment = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0B, 0x23, 0x3A, 0x4D, 0x31, 0x49, 0x4D, 0x47, 0x00};
// An APP0 segment of length 4, then a quantisation table.
const Bytes kMxpegQuantAfterApp0 = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0xDB, 0x00, 0x43};

// Codecs 99 and 100 get bytes that codec 6 accepts as a key frame, so their 0 comes from the codec
// number alone. In the segment reaching past the end, the length 0x7FFF is 32767 in a frame of 10
// bytes; the walk must give up there and not pick up the 0xFF 0xDB that follows.
const KeyFrameCase kCases[] = {
    {"h264 idr slice", 6, {0x00, 0x00, 0x00, 0x01, 0x65, 0x88}, 1},
    {"h264 sequence parameter set", 6, {0x00, 0x00, 0x00, 0x01, 0x67, 0x42}, 1},
    {"h264 non-idr slice", 6, {0x00, 0x00, 0x00, 0x01, 0x41, 0x9A}, 0},
    {"h264 three-byte start code", 6, {0x00, 0x00, 0x01, 0x65, 0x88, 0x00}, 0},
    {"h264 start code without nal header", 6, {0x00, 0x00, 0x00, 0x01}, 0},
    {"mpeg4 visual object sequence", 4, {0x00, 0x00, 0x01, 0xB0, 0x01}, 1},
    {"mpeg4 video object", 4, {0x00, 0x00, 0x01, 0x01}, 1},
    {"mpeg4 video object layer", 4, {0x00, 0x00, 0x01, 0x20}, 1},
    {"mpeg4 vop is not a key frame", 4, {0x00, 0x00, 0x01, 0xB6, 0x10}, 0},
    {"mpeg4 too short", 4, {0x00, 0x00, 0x01}, 0},
    {"mpeg4-r5 like mpeg4", 11, {0x00, 0x00, 0x01, 0xB0}, 1},
    {"jpeg always", 8, {0x42}, 1},
    {"h263 intra", 10, {0x00, 0x00, 0x80, 0x02, 0x00}, 1},
    {"h263 inter", 10, {0x00, 0x00, 0x80, 0x02, 0x02}, 0},
    {"h263 too short", 10, {0x00, 0x00, 0x80, 0x02}, 0},
    {"mxpeg tagged comment", 12, kMxpegTaggedComment, 1},
    {"mxpeg quantisation table after app0", 12, kMxpegQuantAfterApp0, 1},
    {"mxpeg quantisation table right after soi", 12, {0xFF, 0xD8, 0xFF, 0xDB}, 1},
    {"mxpeg huffman table is not a key frame",
     12,
     {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x11, 0x22, 0xFF, 0xC4, 0x00},
     0},
    {"mxpeg segment reaching past the end", 12, {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x11, 0x22, 0xFF, 0xDB}, 0},
    {"mxpeg tag cut by the end", 12, {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0B, 0x23, 0x3A, 0x4D, 0x31, 0x49}, 0},
    {"mxpeg only soi", 12, {0xFF, 0xD8, 0xFF}, 0},
    {"codec outside the table", 99, {0x00, 0x00, 0x00, 0x01, 0x65}, 0},
    {"profile dependent is no codec", 100, {0x00, 0x00, 0x00, 0x01, 0x65}, 0},
};

TEST(KeyFrame, EveryCodecOfTheTable) {
  for (const KeyFrameCase& c : kCases) {
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which one failed.
    EXPECT_EQ(keyFrame(c.frame, c.codec), c.expected) << c.name;
  }
}

TEST(KeyFrame, NoDataIsNeverAKeyFrame) {
  const uint8_t jpeg[] = {0xFF};
  // Codec 8 matters most here: it accepts even a single byte, so missing data has to be ruled out
  // before the codec decides.
  for (int32_t codec : {4, 6, 8, 10, 11, 12}) {
    EXPECT_EQ(panodrv::IsKeyFrameData(nullptr, 10, codec), 0) << codec;
    EXPECT_EQ(panodrv::IsKeyFrameData(jpeg, 0, codec), 0) << codec;
    EXPECT_EQ(panodrv::IsKeyFrameData(jpeg, -1, codec), 0) << codec;
  }
}

// The walk must stay inside the frame whatever it is cut to or filled with; the sanitizer build
// turns any read past the end into a failure.
TEST(KeyFrame, MxpegWalkNeverReadsPastTheFrame) {
  for (const Bytes& whole : {kMxpegTaggedComment, kMxpegQuantAfterApp0}) {
    // Tries each prefix from one byte to the whole frame. The answers are dropped, since only the
    // reads matter here.
    for (size_t cut = 1; cut <= whole.size(); ++cut) keyFrame(Bytes(whole.begin(), whole.begin() + cut), 12);
  }
  // The fixed seed repeats the same frames in each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int round = 0; round < 5000; ++round) {
    Bytes frame(1 + random() % 40);
    for (uint8_t& byte : frame) {
      // Mostly markers and small lengths, so the walk goes deep.
      const uint32_t pick = random() % 6;
      // Four of the six picks give a fixed byte; picks 4 and 5, a third of the bytes, take the low
      // byte of a new random number.
      byte = pick == 0 ? 0xFF : pick == 1 ? 0xFE : pick == 2 ? 0xE0 : pick == 3 ? 0x00 : static_cast<uint8_t>(random());
    }
    const int32_t answer = keyFrame(frame, 12);
    // Random bytes may form a key frame by chance, so only the range of the answer can be checked.
    ASSERT_TRUE(answer == 0 || answer == 1);
  }
}

}  // namespace
