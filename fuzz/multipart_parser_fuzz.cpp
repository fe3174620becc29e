// The "Web based" plugin's multipart parser: the same stream fed whole and fed in random pieces
// must give the same parts, in the same order, and end the same way; every part is bytes of the
// stream; nothing is delivered after the parser said it stopped.
//
// Input: flags (bit 0: the boundary comes from a Content-Type text), the boundary or Content-Type
// text, the largest part size, the part after which the sink stops (0: never), then the stream
// and its cuts.
#include <string>
#include <vector>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "fuzz/support/http_model.h"
#include "multipart_parser.h"

namespace {

using webproto::MultipartParser;

struct Run {
  std::vector<std::string> parts;
  size_t stopAfter = 0;
  bool deliveredAfterStop = false;
  MultipartParser::Status status = MultipartParser::kMore;
};

bool collect(void* context, const uint8_t* data, size_t size) {
  Run& run = *static_cast<Run*>(context);
  if (run.stopAfter != 0 && run.parts.size() >= run.stopAfter) run.deliveredAfterStop = true;
  run.parts.emplace_back(reinterpret_cast<const char*>(data), size);
  return run.stopAfter == 0 || run.parts.size() < run.stopAfter;
}

Run feed(const std::string& boundary, size_t maxPart, size_t stopAfter, const std::vector<std::string>& pieces) {
  Run run;
  run.stopAfter = stopAfter;
  MultipartParser parser(boundary, maxPart, &collect, &run);
  for (const std::string& piece : pieces) {
    run.status = parser.feed(reinterpret_cast<const uint8_t*>(piece.data()), piece.size());
    if (run.status != MultipartParser::kMore) break;
  }
  FUZZ_CHECK(parser.partsDelivered() == run.parts.size(), "%zu parts counted, %zu delivered",
             parser.partsDelivered(), run.parts.size());
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const uint8_t flags = in.u8();
  std::string boundary = in.text();
  if (flags & 1) boundary = webproto::multipartBoundary(boundary);
  if (boundary.empty()) return 0;
  const size_t maxPart = in.u16();
  const size_t stopAfter = in.u8() % 8;
  const std::vector<std::string> pieces = fuzz_support::readPieces(in, 32);
  std::string stream;
  for (const std::string& p : pieces) stream += p;

  const Run whole = feed(boundary, maxPart, stopAfter, {stream});
  const Run cut = feed(boundary, maxPart, stopAfter, pieces);
  FUZZ_CHECK(!whole.deliveredAfterStop && !cut.deliveredAfterStop, "a part came after the sink said stop");
  FUZZ_CHECK(whole.parts.size() == cut.parts.size(), "%zu parts whole, %zu in %zu pieces", whole.parts.size(),
             cut.parts.size(), pieces.size());
  for (size_t i = 0; i < whole.parts.size(); ++i) {
    FUZZ_CHECK(whole.parts[i] == cut.parts[i], "part %zu differs between whole and pieces", i);
    FUZZ_CHECK(!whole.parts[i].empty() && whole.parts[i].size() <= maxPart, "part %zu has %zu bytes (limit %zu)", i,
               whole.parts[i].size(), maxPart);
    FUZZ_CHECK(stream.find(whole.parts[i]) != std::string::npos, "part %zu is not bytes of the stream", i);
  }
  FUZZ_CHECK(whole.status == cut.status, "ends with %d whole, %d in pieces", whole.status, cut.status);
  return 0;
}
