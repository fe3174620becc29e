/*
 * Draws a moving test pattern with a counter and compresses it with TurboJPEG. The constructor
 * builds a noise table, picks a quality that fits the byte target if there is one, then fills the
 * ring; encode() reads the noise and the quality, so that order matters. Afterwards frame() hands
 * out a ring entry or encodes a new picture. The members do not change after construction and each
 * thread has its own encoder, so frame() needs no lock.
 */
#include "camsim/frame_source.h"

#include <turbojpeg.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "camsim/seven_segment.h"

namespace camsim {

namespace {

constexpr unsigned kMaxSide = 8192;

// One compressor per thread: tjhandle is not safe to share, and live encoding runs on the I/O threads.
class Encoder {
public:
    Encoder() : handle_(tjInitCompress()) {
        if (!handle_) throw std::runtime_error("JPEG encoder could not be created");
    }
    ~Encoder() { tjDestroy(handle_); }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    std::vector<unsigned char> encode(const std::vector<unsigned char>& rgb, unsigned w, unsigned h,
                                      unsigned quality) {
        // With a null pointer the library allocates the output itself, so it is released with
        // tjFree on both paths, once the bytes or the error text have been copied.
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (tjCompress2(handle_, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &out, &size,
                        TJSAMP_420, static_cast<int>(quality), TJFLAG_FASTDCT) != 0) {
            std::string why = tjGetErrorStr2(handle_);
            tjFree(out);
            throw std::runtime_error("JPEG encoding failed: " + why);
        }
        std::vector<unsigned char> jpeg(out, out + size);
        tjFree(out);
        return jpeg;
    }

    static Encoder& forThisThread() {
        thread_local Encoder encoder;
        return encoder;
    }

private:
    tjhandle handle_;
};

void render(std::vector<unsigned char>& rgb, unsigned w, unsigned h, std::uint64_t counter,
            const std::vector<signed char>& noise) {
    rgb.resize(static_cast<std::size_t>(w) * h * 3);
    const unsigned shift = static_cast<unsigned>(counter * 3);
    // A bar sweeping across makes motion visible in a player.
    const unsigned bar = static_cast<unsigned>((counter * 8) % (w + 40));
    for (unsigned y = 0; y < h; ++y) {
        unsigned char* row = &rgb[static_cast<std::size_t>(y) * w * 3];
        const signed char* n = &noise[static_cast<std::size_t>(y) * w];
        for (unsigned x = 0; x < w; ++x) {
            int r = static_cast<int>((x + shift) & 255);
            int g = static_cast<int>((y + shift / 2) & 255);
            int b = static_cast<int>(((x + y) / 2) & 255);
            // bar is the strip's right edge: at bar = 80, columns 40 to 79 light up. Writing x +
            // 40 >= bar avoids bar - 40, which would wrap around in unsigned arithmetic near the
            // left border. The edge runs up to 39 past the width, so the strip slides out before
            // it starts again; at w = 640 a sweep takes 680 / 8 = 85 frames.
            if (x + 40 >= bar && x < bar) r = g = b = 230;
            r += n[x];
            g += n[x];
            b -= n[x];
            row[3 * x] = static_cast<unsigned char>(std::clamp(r, 0, 255));
            row[3 * x + 1] = static_cast<unsigned char>(std::clamp(g, 0, 255));
            row[3 * x + 2] = static_cast<unsigned char>(std::clamp(b, 0, 255));
        }
    }
    drawCounter(rgb.data(), w, h, counter);
}

}  // namespace

bool padJpeg(std::vector<unsigned char>& jpeg, std::size_t target) {
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return false;
    // A segment takes at least 4 bytes, so a gap of 1 to 3 cannot be filled; a picture already at
    // the target counts as success.
    if (target < jpeg.size() + 4) return target == jpeg.size();
    std::size_t extra = target - jpeg.size();
    std::vector<unsigned char> pad;
    pad.reserve(extra);
    while (extra > 0) {
        // A segment is FF FE, a 16-bit length counting itself, then data: 4 to 65537 bytes in all.
        std::size_t seg = std::min<std::size_t>(extra, 65537);
        // Keeps at least 4 bytes for the next segment: with extra = 65539 a full one would leave
        // 2, so this one takes 65535 and the last takes 4.
        if (extra - seg > 0 && extra - seg < 4) seg = extra - 4;
        const std::size_t len = seg - 2;
        pad.push_back(0xFF);
        pad.push_back(0xFE);
        pad.push_back(static_cast<unsigned char>(len >> 8));
        pad.push_back(static_cast<unsigned char>(len & 0xFF));
        pad.insert(pad.end(), seg - 4, static_cast<unsigned char>('.'));
        extra -= seg;
    }
    jpeg.insert(jpeg.begin() + 2, pad.begin(), pad.end());
    return true;
}

FrameSource::FrameSource(const Config& config)
    : width_(config.width), height_(config.height), quality_(std::clamp(config.jpegQuality, 1u, 100u)),
      targetBytes_(config.jpegBytes) {
    if (width_ < 16 || height_ < 16 || width_ > kMaxSide || height_ > kMaxSide)
        throw std::runtime_error("picture size must be between 16 and 8192 pixels per side");

    noise_.resize(static_cast<std::size_t>(width_) * height_);
    std::uint32_t seed = 0x2545F491u;
    for (auto& n : noise_) {
        // The seed is fixed, so a given size gets the same noise in each run. Values lie between
        // -24 and 24: a top byte of 255 gives 255 % 49 = 10, hence -14.
        seed = seed * 1664525u + 1013904223u;
        n = static_cast<signed char>(static_cast<int>((seed >> 24) % 49) - 24);
    }

    if (targetBytes_ != 0) {
        // Highest quality whose picture still leaves room for the padding segment.
        std::vector<unsigned char> rgb;
        render(rgb, width_, height_, 0, noise_);
        // Binary search, which relies on the size growing with the quality; it tries 50 first,
        // then 75 or 25. If nothing fits, best stays 1 and pictures may exceed the target.
        unsigned lo = 1, hi = 100, best = 1;
        while (lo <= hi) {
            unsigned mid = (lo + hi) / 2;
            if (Encoder::forThisThread().encode(rgb, width_, height_, mid).size() + 4 <= targetBytes_) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        quality_ = best;
    }

    for (unsigned i = 0; i < config.ringFrames; ++i) ring_.push_back(encode(i));
    // Without a ring one picture is encoded just for its size, which also makes an encoder failure
    // show at construction.
    typicalBytes_ = ring_.empty() ? encode(0)->data.size() : ring_.front()->data.size();
}

FrameSource::~FrameSource() = default;

std::shared_ptr<const JpegFrame> FrameSource::encode(std::uint64_t shown) const {
    std::vector<unsigned char> rgb;
    render(rgb, width_, height_, shown, noise_);
    auto frame = std::make_shared<JpegFrame>();
    frame->shownCounter = shown;
    unsigned q = quality_;
    frame->data = Encoder::forThisThread().encode(rgb, width_, height_, q);
    // Pictures differ a little in size; step the quality down for the rare one that misses the target.
    while (targetBytes_ != 0 && frame->data.size() + 4 > targetBytes_ && q > 1)
        frame->data = Encoder::forThisThread().encode(rgb, width_, height_, --q);
    // Has no effect when even quality 1 is too large; the picture then keeps its own size.
    if (targetBytes_ != 0) padJpeg(frame->data, targetBytes_);
    return frame;
}

std::shared_ptr<const JpegFrame> FrameSource::frame(std::uint64_t counter) const {
    if (!ring_.empty()) return ring_[counter % ring_.size()];
    return encode(counter);
}

}  // namespace camsim
