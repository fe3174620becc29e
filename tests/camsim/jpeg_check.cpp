/*
 * Takes the simulator's output apart again so that tests can check what a client would see.
 * boundaryOf finds the separator, splitMultipart cuts the body into parts, decodeJpeg turns a
 * part's data into a gray plane, and readCounter samples that plane for the frame number. The
 * counter's geometry and digit table come from camsim itself, so a change to them there also
 * changes how it is read here. The functions share no state; failures come back as nullopt or as
 * error text.
 */
#include "jpeg_check.h"

#include <strings.h>
#include <turbojpeg.h>

#include <cstdlib>

#include "camsim/seven_segment.h"

namespace camsim_test {

std::optional<DecodedPicture> decodeJpeg(const std::string& jpeg) {
    tjhandle tj = tjInitDecompress();
    if (!tj) return std::nullopt;
    DecodedPicture pic;
    int subsamp = 0, colorspace = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
    // Filled only when both the header and the pixels decode, so success and failure alike pass
    // through the one tjDestroy below.
    std::optional<DecodedPicture> out;
    if (tjDecompressHeader3(tj, data, jpeg.size(), &pic.width, &pic.height, &subsamp, &colorspace) == 0 &&
        pic.width > 0 && pic.height > 0) {
        pic.gray.resize(static_cast<std::size_t>(pic.width) * pic.height);
        // The pitch equals the width, so rows are packed without gaps. readCounter relies on this
        // when it indexes y * width + x.
        if (tjDecompress2(tj, data, jpeg.size(), pic.gray.data(), pic.width, 0, pic.height, TJPF_GRAY, 0) == 0)
            out = std::move(pic);
    }
    tjDestroy(tj);
    return out;
}

// Each position gives a 7-bit mask with bit s set when segment s is bright, and the mask is looked
// up in the digit table. Positions that read as 1, 2 and blank give "12", so 12. A mask that
// matches no digit rejects the whole number, not just that place.
std::optional<std::uint64_t> readCounter(const DecodedPicture& picture) {
    const auto layout = camsim::counterLayout(static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
    std::string digits;
    for (unsigned pos = 0; pos < layout.maxDigits; ++pos) {
        unsigned mask = 0;
        for (unsigned s = 0; s < 7; ++s) {
            const auto r = camsim::segmentRect(layout, pos, s);
            // Mean of the segment's inner part, away from the edge blur of the compression.
            const unsigned x0 = r.x + r.w / 4, x1 = r.x + r.w - r.w / 4, y0 = r.y + r.h / 4, y1 = r.y + r.h - r.h / 4;
            // Pixels are counted as they are summed because the loops clip the rectangle to the
            // picture. For x = 40 and w = 20 the columns are 45 to 55.
            unsigned long sum = 0, n = 0;
            for (unsigned y = y0; y <= y1 && y < static_cast<unsigned>(picture.height); ++y)
                for (unsigned x = x0; x <= x1 && x < static_cast<unsigned>(picture.width); ++x, ++n)
                    sum += picture.gray[static_cast<std::size_t>(y) * picture.width + x];
            // A segment wholly outside the picture has n = 0 and counts as dark, which also avoids
            // a division by zero.
            if (n && sum / n > 128) mask |= 1u << s;
        }
        if (mask == 0) break;
        int digit = -1;
        for (int d = 0; d < 10; ++d)
            if (camsim::kDigitSegments[d] == mask) digit = d;
        if (digit < 0) return std::nullopt;
        digits.push_back(static_cast<char>('0' + digit));
    }
    if (digits.empty()) return std::nullopt;
    return std::strtoull(digits.c_str(), nullptr, 10);
}

// Header names are compared without regard to case, and the first match wins.
std::optional<std::string> MultipartPart::header(const std::string& name) const {
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
    return std::nullopt;
}

// `error` is written on a fault but never cleared, so callers pass in an empty string. Data is
// measured by Content-Length, not by searching, so boundary-like bytes inside a JPEG do no harm.
std::vector<MultipartPart> splitMultipart(const std::string& body, const std::string& boundary, std::string& error) {
    std::vector<MultipartPart> parts;
    const std::string marker = "--" + boundary + "\r\n";
    std::size_t pos = 0;
    while (pos < body.size()) {
        if (body.size() - pos < marker.size()) break;
        if (body.compare(pos, marker.size(), marker) != 0) {
            error = "no boundary line at offset " + std::to_string(pos);
            break;
        }
        const std::size_t headEnd = body.find("\r\n\r\n", pos + marker.size());
        if (headEnd == std::string::npos) break;
        MultipartPart part;
        std::size_t line = pos + marker.size();
        while (line < headEnd) {
            // Always found: the last header line ends at headEnd itself, and the step past it ends
            // the loop.
            std::size_t eol = body.find("\r\n", line);
            std::string text = body.substr(line, eol - line);
            const auto colon = text.find(':');
            if (colon == std::string::npos) {
                error = "bad part header line: " + text;
                return parts;
            }
            std::string value = text.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            part.headers.emplace_back(text.substr(0, colon), value);
            line = eol + 2;
        }
        const auto length = part.header("Content-Length");
        if (!length) {
            error = "part without Content-Length";
            break;
        }
        const std::size_t n = std::strtoull(length->c_str(), nullptr, 10);
        const std::size_t dataStart = headEnd + 4;
        // The 2 is the closing CRLF, without which a part is still incomplete. With data at 60 and
        // a length of 100, 162 bytes are needed, and the next part starts at 162.
        if (body.size() < dataStart + n + 2) break;
        if (body.compare(dataStart + n, 2, "\r\n") != 0) {
            error = "part data not followed by CRLF";
            break;
        }
        part.data = body.substr(dataStart, n);
        parts.push_back(std::move(part));
        pos = dataStart + n + 2;
    }
    return parts;
}

std::string boundaryOf(const std::string& contentType) {
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return {};
    std::string b = contentType.substr(at + 9);
    // Later parameters must go before the quotes: in boundary="abc"; x=1 the closing quote is last
    // only after the cut.
    const auto end = b.find(';');
    if (end != std::string::npos) b.erase(end);
    if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
    return b;
}

}  // namespace camsim_test
