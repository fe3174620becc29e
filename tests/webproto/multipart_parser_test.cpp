// The multipart parser fed the way a socket hands bytes over: whole, in pieces, byte by byte.
#include "multipart_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loopback_http_server.h"

namespace {

using webproto::MultipartParser;
using webproto::multipartBoundary;
using webproto_test::part;
using webproto_test::picture;

struct Collected {
  std::vector<std::string> parts;
  std::vector<const uint8_t*> where;
  size_t stopAfter = SIZE_MAX;
};

bool collect(void* context, const uint8_t* data, size_t size) {
  auto* c = static_cast<Collected*>(context);
  c->parts.emplace_back(reinterpret_cast<const char*>(data), size);
  c->where.push_back(data);
  return c->parts.size() < c->stopAfter;
}

// Feeds `stream` in pieces of `piece` bytes (0: all at once); answers the last status.
MultipartParser::Status feedInPieces(MultipartParser& parser, const std::string& stream, size_t piece) {
  const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
  if (piece == 0) piece = stream.size();
  MultipartParser::Status status = MultipartParser::kMore;
  for (size_t at = 0; at < stream.size() && status == MultipartParser::kMore; at += piece) {
    status = parser.feed(p + at, std::min(piece, stream.size() - at));
  }
  return status;
}

TEST(MultipartBoundaryTest, TakesTheBoundaryParameter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"multipart/x-mixed-replace; boundary=myboundary", "myboundary"},
      {"multipart/x-mixed-replace;boundary=\"quoted one\"", "quoted one"},
      {"Multipart/X-Mixed-Replace; charset=x; BOUNDARY=--dashes", "--dashes"},
      {"multipart/x-mixed-replace", ""},
      {"multipart/x-mixed-replace; boundary=", ""},
      {"multipart/x-mixed-replace; boundary=\"\"", ""},
      {"image/jpeg; boundary=x", ""},
      {"text/html", ""},
      {"", ""},
  };
  for (const auto& [header, boundary] : cases) EXPECT_EQ(multipartBoundary(header), boundary) << header;
}

TEST(MultipartParserTest, SamePartsHoweverTheBytesArrive) {
  std::string stream = "preamble text\r\n\r\n";
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i) {
    expected.push_back(picture(i, 100 + 37 * i));
    // Alternate parts with and without a length. A body with a length may hold anything, even
    // the delimiter; one without may hold what merely starts like it.
    if (i == 2) expected.back() += "\r\n--frame\r\n";
    if (i == 3) expected.back() += "\r\n--notit\r\n--fram";
    stream += part("frame", expected.back(), i % 2 == 0);
  }
  stream += "--frame--\r\n";
  for (size_t piece : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{64}, size_t{150}}) {
    Collected c;
    MultipartParser parser("frame", 1 << 20, &collect, &c);
    EXPECT_EQ(feedInPieces(parser, stream, piece), MultipartParser::kEnd) << "piece " << piece;
    EXPECT_EQ(c.parts, expected) << "piece " << piece;
  }
}

TEST(MultipartParserTest, BothDelimiterFormsOfADashedBoundary) {
  // boundary=--b: cameras write the delimiter as "--b" or as "----b".
  for (const std::string delimiterBoundary : {"--b", "b"}) {
    const std::string stream = part(delimiterBoundary, "one") + part(delimiterBoundary, "two", false) + "--" +
                               delimiterBoundary + "\r\n";
    Collected c;
    MultipartParser parser("--b", 1 << 20, &collect, &c);
    EXPECT_EQ(feedInPieces(parser, stream, 3), MultipartParser::kMore);
    EXPECT_EQ(c.parts, (std::vector<std::string>{"one", "two"})) << delimiterBoundary;
  }
}

TEST(MultipartParserTest, PartsInsideOneBlockAreHandedOverInPlace) {
  const std::string stream = part("f", picture(1, 5000)) + part("f", picture(2, 5000), false) + "--f\r\n";
  Collected c;
  MultipartParser parser("f", 1 << 20, &collect, &c);
  const auto* begin = reinterpret_cast<const uint8_t*>(stream.data());
  ASSERT_EQ(parser.feed(begin, stream.size()), MultipartParser::kMore);
  ASSERT_EQ(c.where.size(), 2u);
  for (const uint8_t* p : c.where) EXPECT_TRUE(p > begin && p < begin + stream.size());
}

TEST(MultipartParserTest, EmptyPartsAreSkipped) {
  Collected c;
  MultipartParser parser("f", 1 << 20, &collect, &c);
  EXPECT_EQ(feedInPieces(parser, part("f", "") + part("f", "x") + "--f--", 0), MultipartParser::kEnd);
  EXPECT_EQ(c.parts, std::vector<std::string>{"x"});
}

TEST(MultipartParserTest, SinkCanStopTheStream) {
  Collected c;
  c.stopAfter = 1;
  MultipartParser parser("f", 1 << 20, &collect, &c);
  EXPECT_EQ(feedInPieces(parser, part("f", "a") + part("f", "b"), 0), MultipartParser::kStopped);
  EXPECT_EQ(c.parts.size(), 1u);
}

TEST(MultipartParserTest, HostileStreamsEndWithAStatus) {
  const std::string big(2000, 'x');
  struct Case {
    const char* what;
    std::string stream;
    MultipartParser::Status status;
  };
  const std::vector<Case> cases = {
      {"binary garbage, no line end", std::string(5000, '\xAB'), MultipartParser::kMalformed},
      {"text lines, never a delimiter", [] {
         std::string s;
         for (int i = 0; i < 200; ++i) s += "garbage line number " + std::to_string(i) + "\r\n";
         return s;
       }(), MultipartParser::kMalformed},
      {"garbage between parts", part("f", "a") + std::string(5000, 'g') + "\r\n", MultipartParser::kMalformed},
      {"length above the limit", "--f\r\nContent-Length: 1025\r\n\r\n", MultipartParser::kOversized},
      {"length overflowing", "--f\r\nContent-Length: 99999999999999999999999\r\n\r\n", MultipartParser::kOversized},
      {"length not a number", "--f\r\nContent-Length: 12abc\r\n\r\n", MultipartParser::kMalformed},
      {"negative length", "--f\r\nContent-Length: -5\r\n\r\n", MultipartParser::kMalformed},
      {"header line without colon", "--f\r\nnot a header\r\n\r\n", MultipartParser::kMalformed},
      {"endless header block", "--f\r\n" + [] {
         std::string s;
         for (int i = 0; i < 400; ++i) s += "X-Filler: 0123456789012345678901234567890\r\n";
         return s;
       }(), MultipartParser::kMalformed},
      {"over-long header line", "--f\r\nX-Long: " + std::string(2000, 'h') + "\r\n", MultipartParser::kMalformed},
      {"part without length beyond the limit", "--f\r\n\r\n" + big + big, MultipartParser::kOversized},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{0}, size_t{1}, size_t{100}}) {
      Collected collected;
      MultipartParser parser("f", 1024, &collect, &collected);
      EXPECT_EQ(feedInPieces(parser, c.stream, piece), c.status) << c.what << ", piece " << piece;
    }
  }
}

TEST(MultipartParserTest, PartsUpToTheLimitPass) {
  const std::string body(1024, 'j');
  for (bool withLength : {true, false}) {
    Collected c;
    MultipartParser parser("f", 1024, &collect, &c);
    EXPECT_EQ(feedInPieces(parser, part("f", body, withLength) + "--f--", 100), MultipartParser::kEnd);
    EXPECT_EQ(c.parts, std::vector<std::string>{body}) << withLength;
  }
}

}  // namespace
