#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "camsim/config.h"

namespace camsim {

struct JpegFrame {
    std::vector<unsigned char> data;
    std::uint64_t shownCounter = 0;  // the number drawn into the picture
};

// Makes the JPEG pictures of the video stream and the snapshots: a moving test pattern with the frame
// counter drawn in. With a ring, every picture is encoded once at construction and streaming costs no
// encoding; without one, each picture is encoded when asked for.
class FrameSource {
public:
    // Throws std::runtime_error when the encoder fails or the picture size is unusable.
    explicit FrameSource(const Config& config);
    ~FrameSource();
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;

    // The picture for frame number `counter` of a stream. Thread-safe.
    std::shared_ptr<const JpegFrame> frame(std::uint64_t counter) const;

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }
    unsigned quality() const { return quality_; }
    // Size of frame 0: exactly the byte target when one is set and reachable.
    std::size_t typicalBytes() const { return typicalBytes_; }

private:
    std::shared_ptr<const JpegFrame> encode(std::uint64_t shown) const;

    unsigned width_;
    unsigned height_;
    unsigned quality_;
    std::size_t targetBytes_;
    std::size_t typicalBytes_ = 0;
    std::vector<signed char> noise_;
    std::vector<std::shared_ptr<const JpegFrame>> ring_;
};

// Pads a JPEG with comment segments after its start marker until it is exactly `target` bytes long.
// Returns false (and leaves it alone) when it is already longer or short by fewer than 4 bytes.
bool padJpeg(std::vector<unsigned char>& jpeg, std::size_t target);

}  // namespace camsim
