// A line that begins with the closing delimiter ends the stream, whatever follows it on that
// line, so that where the socket happens to cut the stream cannot change what is delivered.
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

TEST(MultipartCloseDelimiter, TextAfterTheClosingDelimiterEndsTheStreamHoweverItIsCut) {
  const std::string head = "--b\r\n\r\nONE\r\n--b--";
  const std::string tail = "junk\r\n--b\r\n\r\nTWO\r\n--b--\r\n";
  for (const std::vector<std::string>& pieces :
       {std::vector<std::string>{head + tail}, std::vector<std::string>{head, tail}}) {
    std::vector<std::string> parts;
    MultipartParser parser("b", 1024, &collect, &parts);
    MultipartParser::Status status = MultipartParser::kMore;
    for (const std::string& piece : pieces) {
      status = parser.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
      if (status != MultipartParser::kMore) break;
    }
    EXPECT_EQ(status, MultipartParser::kEnd) << pieces.size() << " pieces";
    EXPECT_EQ(parts, std::vector<std::string>{"ONE"}) << pieces.size() << " pieces";
  }
}

}  // namespace
