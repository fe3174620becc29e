// A boundary parameter of dashes gives two delimiter forms ("--" + boundary and the boundary
// itself) whose starts read alike: a line is judged by the "--" + boundary form first, the same
// whether its end has arrived or not, so where the socket cuts the stream changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "multipart_parser.h"

namespace {

using webproto::MultipartParser;

bool collect(void* context, const uint8_t* data, size_t size) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(reinterpret_cast<const char*>(data), size);
  return true;
}

TEST(MultipartDashBoundary, EveryCutGivesTheSamePartsAndEnd) {
  const std::string boundary(10, '-');
  const std::string delimiter = "--" + boundary;
  // "-------------x" begins with the "--" + boundary form and is no closing line of it.
  const std::string stream = delimiter + "\r\n\r\nONE\r\n" + std::string(13, '-') + "x\r\n" + delimiter +
                             "\r\n\r\nTWO\r\n" + delimiter + "--\r\n";
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    std::vector<std::string> parts;
    MultipartParser parser(boundary, 1024, &collect, &parts);
    const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
    MultipartParser::Status status = parser.feed(bytes, cut);
    if (status == MultipartParser::kMore) status = parser.feed(bytes + cut, stream.size() - cut);
    EXPECT_EQ(status, MultipartParser::kEnd) << "cut at " << cut;
    EXPECT_EQ(parts, (std::vector<std::string>{"ONE", "TWO"})) << "cut at " << cut;
  }
}

}  // namespace
