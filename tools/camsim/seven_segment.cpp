#include "camsim/seven_segment.h"

#include <algorithm>
#include <string>

namespace camsim {

const std::uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

CounterLayout counterLayout(unsigned width, unsigned height) {
    CounterLayout l;
    l.digitHeight = std::max(14u, height / 6);
    l.digitWidth = l.digitHeight / 2;
    l.thickness = std::max(2u, l.digitHeight / 8);
    l.pitch = l.digitWidth + l.thickness * 2;
    l.originX = l.thickness * 2;
    l.originY = l.thickness * 2;
    unsigned usable = width > 2 * l.originX ? width - 2 * l.originX : 0;
    l.maxDigits = usable / l.pitch;
    if (height < l.digitHeight + 2 * l.originY) l.maxDigits = 0;
    return l;
}

SegmentRect segmentRect(const CounterLayout& l, unsigned position, unsigned segment) {
    const unsigned W = l.digitWidth, H = l.digitHeight, t = l.thickness, half = H / 2;
    const unsigned ox = l.originX + position * l.pitch, oy = l.originY;
    SegmentRect r;
    switch (segment) {
        case 0: r = {t, 0, W - 2 * t, t}; break;                 // a: top
        case 1: r = {W - t, t, t, half - t}; break;              // b: upper right
        case 2: r = {W - t, half, t, H - half - t}; break;       // c: lower right
        case 3: r = {t, H - t, W - 2 * t, t}; break;             // d: bottom
        case 4: r = {0, half, t, H - half - t}; break;           // e: lower left
        case 5: r = {0, t, t, half - t}; break;                  // f: upper left
        default: r = {t, half - t / 2, W - 2 * t, t}; break;     // g: middle
    }
    r.x += ox;
    r.y += oy;
    return r;
}

unsigned counterDigits(const CounterLayout& l, std::uint64_t value) {
    unsigned n = static_cast<unsigned>(std::to_string(value).size());
    return std::min(n, l.maxDigits);
}

namespace {

void fill(unsigned char* rgb, unsigned width, unsigned height, const SegmentRect& r, unsigned char v) {
    for (unsigned y = r.y; y < r.y + r.h && y < height; ++y) {
        unsigned char* row = rgb + (static_cast<std::size_t>(y) * width + r.x) * 3;
        unsigned w = r.x < width ? std::min(r.w, width - r.x) : 0;
        std::fill(row, row + static_cast<std::size_t>(w) * 3, v);
    }
}

}  // namespace

void drawCounter(unsigned char* rgb, unsigned width, unsigned height, std::uint64_t value) {
    const CounterLayout l = counterLayout(width, height);
    const unsigned digits = counterDigits(l, value);
    if (digits == 0) return;
    const std::string text = std::to_string(value);
    const std::string shown = text.substr(text.size() - digits);
    SegmentRect box{l.originX - l.thickness, l.originY - l.thickness, digits * l.pitch,
                    l.digitHeight + 2 * l.thickness};
    fill(rgb, width, height, box, 0);
    for (unsigned p = 0; p < digits; ++p) {
        const std::uint8_t mask = kDigitSegments[shown[p] - '0'];
        for (unsigned s = 0; s < 7; ++s)
            if (mask & (1u << s)) fill(rgb, width, height, segmentRect(l, p, s), 255);
    }
}

}  // namespace camsim
