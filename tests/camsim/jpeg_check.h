#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace camsim_test {

struct DecodedPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> gray;  // width*height luminance
};

// Decodes with libturbojpeg; nullopt when the data is not a decodable JPEG.
std::optional<DecodedPicture> decodeJpeg(const std::string& jpeg);

// Reads the seven-segment frame counter back from a decoded picture; nullopt when no digit is legible.
std::optional<std::uint64_t> readCounter(const DecodedPicture& picture);

struct MultipartPart {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string data;
    std::optional<std::string> header(const std::string& name) const;
};

// Splits an MJPEG body into parts: "--boundary", header lines, a blank line, Content-Length bytes, CRLF.
// Stops at the first incomplete part; sets `error` when the bytes do not follow that layout.
std::vector<MultipartPart> splitMultipart(const std::string& body, const std::string& boundary, std::string& error);

// The boundary parameter of a multipart Content-Type value, empty when there is none.
std::string boundaryOf(const std::string& contentType);

}  // namespace camsim_test
