#pragma once

#include <cstdint>

namespace camsim {

// A frame counter drawn as seven-segment digits into the top-left corner of an RGB picture, large enough
// to read at a glance and simple enough for a test to read back from a decoded picture.
struct SegmentRect {
    unsigned x = 0, y = 0, w = 0, h = 0;
};

struct CounterLayout {
    unsigned originX = 0, originY = 0;  // top-left of the first digit
    unsigned digitWidth = 0, digitHeight = 0, thickness = 0, pitch = 0;
    unsigned maxDigits = 0;  // digits that fit across the picture
};

// Segments a..g as bits 0..6 for each decimal digit.
extern const std::uint8_t kDigitSegments[10];

CounterLayout counterLayout(unsigned width, unsigned height);
// Segment 0..6 (a..g) of the digit at `position` (0 = leftmost).
SegmentRect segmentRect(const CounterLayout& layout, unsigned position, unsigned segment);
// How many digits `value` is drawn with (its decimal length, capped at maxDigits: the low digits show).
unsigned counterDigits(const CounterLayout& layout, std::uint64_t value);

// Draws `value` in white on a black box; `rgb` holds width*height*3 bytes.
void drawCounter(unsigned char* rgb, unsigned width, unsigned height, std::uint64_t value);

}  // namespace camsim
