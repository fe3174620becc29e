// The multipart parser fed the way a socket hands bytes over: whole, in pieces, byte by byte.
#include "multipart_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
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

// A line that starts with the closing delimiter ends the stream, whether it arrives whole or in
// pieces: the outcome never depends on where the socket cut the bytes.
TEST(MultipartParserTest, ClosingDelimiterLineEndsTheStreamHoweverItIsSplit) {
  for (const std::string tail : {"--b--xyz\r\n", "--b--\r\n", "--b-- \t\r\n", "--b--"}) {
    const std::string stream = part("b", "one") + tail + part("b", "two");
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      Collected c;
      MultipartParser parser("b", 1 << 20, &collect, &c);
      const auto* p = reinterpret_cast<const uint8_t*>(stream.data());
      MultipartParser::Status status = parser.feed(p, cut);
      if (status == MultipartParser::kMore) status = parser.feed(p + cut, stream.size() - cut);
      EXPECT_EQ(status, MultipartParser::kEnd) << tail << ", cut at " << cut;
      EXPECT_EQ(c.parts, std::vector<std::string>{"one"}) << tail << ", cut at " << cut;
    }
  }
  // Not a closing delimiter: a delimiter of another boundary, and one dash short.
  for (const std::string line : {"--bx--\r\n", "--b-\r\n"}) {
    Collected c;
    MultipartParser parser("b", 1 << 20, &collect, &c);
    EXPECT_EQ(feedInPieces(parser, part("b", "one") + line + part("b", "two"), 1), MultipartParser::kMore) << line;
    EXPECT_EQ(c.parts, (std::vector<std::string>{"one", "two"})) << line;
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

// Randomised streams, fed in random pieces, each piece in a heap block of its own so that a read
// past it shows up under AddressSanitizer. Well-formed streams give back exactly their parts;
// damaged ones end with some status, within the part limit, and never read out of bounds.
namespace randomised {

constexpr size_t kLimit = 4096;

struct Stream {
  std::string bytes;
  std::vector<std::string> parts;  // the non-empty bodies, in order
  bool closed = false;
};

struct Random {
  std::mt19937 engine;
  explicit Random(uint32_t seed) : engine(seed) {}
  size_t below(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(engine); }
  bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
  // Bytes that like to look like line ends and delimiters.
  std::string bytes(size_t n, const std::string& delimiter) {
    std::string s;
    while (s.size() < n) {
      switch (below(8)) {
        case 0: s += "\r\n"; break;
        case 1: s += delimiter.substr(0, below(delimiter.size() + 1)); break;
        case 2: s += '-'; break;
        default: s += static_cast<char>(below(256));
      }
    }
    s.resize(n);
    return s;
  }
};

Stream wellFormed(Random& r, std::string& boundary) {
  static const char kBoundaryChars[] = "abcXYZ0189'()+_,-./:=? ";
  boundary.clear();
  if (r.chance(20)) boundary = "--";
  const size_t length = 1 + r.below(20);
  while (boundary.size() < length + (boundary.empty() ? 0 : 2)) {
    boundary += kBoundaryChars[r.below(sizeof kBoundaryChars - 1)];
  }
  if (boundary.back() == ' ') boundary.back() = 'b';  // a delimiter line is trimmed at its end
  // A dashed boundary may be written with or without the leading "--" once more.
  const std::string delimiter = boundary.rfind("--", 0) == 0 && r.chance(50) ? boundary : "--" + boundary;
  const std::string scanFor = "\r\n" + delimiter;

  Stream s;
  if (r.chance(50)) s.bytes += "preamble line\r\n\r\n";
  const size_t count = r.below(7);
  bool lastSized = true;
  for (size_t i = 0; i < count; ++i) {
    // Every draw on a statement of its own, so that the sequence does not hang on the order in
    // which a compiler evaluates operands.
    const bool sized = r.chance(50);
    // Now and then a part near the limit, and with a length also one beyond it.
    const bool large = r.chance(10);
    const size_t size = large ? kLimit - 100 + r.below(sized ? 200 : 101) : r.below(600);
    std::string body = r.bytes(size, delimiter);
    if (!sized) {
      // Without a length, the body ends at the first delimiter: keep it out of the body.
      for (size_t at; (at = body.find(scanFor)) != std::string::npos;) body.erase(at, 2);
    }
    const char padding = r.chance(50) ? ' ' : '\t';
    s.bytes += delimiter + std::string(r.below(3), padding);
    s.bytes += r.chance(80) ? "\r\n" : "\n";
    s.bytes += r.chance(50) ? "Content-Type: image/jpeg\r\n" : "content-type:image/jpeg\n";
    if (sized) {
      s.bytes += r.chance(50) ? "Content-Length: " : "CONTENT-LENGTH:  ";
      s.bytes += std::to_string(body.size()) + "\r\n";
    }
    if (r.chance(30)) s.bytes += "X-Frame: " + std::to_string(i) + "\r\n";
    s.bytes += "\r\n" + body + "\r\n";
    if (!body.empty()) s.parts.push_back(body);
    lastSized = sized || body.empty();
  }
  if (r.chance(70)) {
    s.bytes += delimiter + "--";
    if (r.chance(50)) s.bytes += "\r\n";
    s.closed = true;
  } else if (!lastSized) {
    s.parts.pop_back();  // no delimiter tells where a part without a length ends
  }
  return s;
}

// Feeds in random pieces; answers the last status and what was delivered.
MultipartParser::Status feedRandomly(Random& r, const std::string& boundary, const std::string& bytes,
                                     std::vector<std::string>& delivered) {
  Collected c;
  MultipartParser parser(boundary, kLimit, &collect, &c);
  MultipartParser::Status status = MultipartParser::kMore;
  for (size_t at = 0; at < bytes.size() && status == MultipartParser::kMore;) {
    const size_t n = std::min(bytes.size() - at, 1 + r.below(r.chance(50) ? 16 : 3000));
    std::unique_ptr<uint8_t[]> piece(new uint8_t[n]);
    std::memcpy(piece.get(), bytes.data() + at, n);
    status = parser.feed(piece.get(), n);
    at += n;
  }
  delivered = std::move(c.parts);
  return status;
}

TEST(MultipartParserRandomised, WellFormedStreamsGiveBackTheirParts) {
  Random r(20261231);
  int oversized = 0;
  for (int round = 0; round < 400; ++round) {
    std::string boundary;
    const Stream s = wellFormed(r, boundary);
    std::vector<std::string> delivered;
    const auto status = feedRandomly(r, boundary, s.bytes, delivered);
    const auto tooLarge = std::find_if(s.parts.begin(), s.parts.end(), [](const std::string& p) { return p.size() > kLimit; });
    if (tooLarge != s.parts.end()) {
      EXPECT_EQ(status, MultipartParser::kOversized) << "round " << round;
      EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), s.parts.begin(), tooLarge)) << "round " << round;
      ++oversized;
      continue;
    }
    EXPECT_EQ(status, s.closed ? MultipartParser::kEnd : MultipartParser::kMore) << "round " << round;
    EXPECT_TRUE(delivered == s.parts) << "round " << round << ", boundary '" << boundary << "': " << delivered.size()
                                      << " of " << s.parts.size() << " parts";
  }
  EXPECT_GT(oversized, 0) << "the streams never tried the limit";
}

TEST(MultipartParserRandomised, DamagedStreamsEndInsideTheirBounds) {
  Random r(4711);
  for (int round = 0; round < 600; ++round) {
    std::string boundary;
    std::string bytes = wellFormed(r, boundary).bytes;
    for (size_t m = 1 + r.below(6); m > 0 && !bytes.empty(); --m) {
      const size_t at = r.below(bytes.size());
      switch (r.below(5)) {
        case 0: bytes[at] = static_cast<char>(r.below(256)); break;
        case 1: bytes.erase(at, r.below(64)); break;
        case 2: bytes.insert(at, r.bytes(r.below(64), "--" + boundary)); break;
        case 3: bytes.insert(at, "Content-Length: " + std::to_string(r.below(3) == 0 ? SIZE_MAX : r.below(2 * kLimit)) + "\r\n"); break;
        default: bytes.resize(at); break;
      }
    }
    std::vector<std::string> delivered;
    const auto status = feedRandomly(r, boundary, bytes, delivered);
    EXPECT_TRUE(status == MultipartParser::kMore || status == MultipartParser::kEnd ||
                status == MultipartParser::kMalformed || status == MultipartParser::kOversized)
        << "round " << round << ": " << status;
    for (const std::string& p : delivered) {
      EXPECT_FALSE(p.empty()) << "round " << round;
      EXPECT_LE(p.size(), kLimit) << "round " << round;
    }
  }
}

}  // namespace randomised

}  // namespace
