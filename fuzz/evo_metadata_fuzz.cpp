// The Evolution camera's metadata track: any block cut into notification messages, any message
// read for its motion level and boxes. A message reports boxes only with a level above 0, never
// more boxes than it has elements, and a level within its bounds; a track whose end markers are
// whole gives the host the same documents whether it comes in one block or in pieces; the
// accumulated text never outgrows its buffer.
//
// Input: flags (bit 0: pieces of kind 0 before the last), then the track and its cuts.
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/byte_reader.h"
#include "fuzz/support/check.h"
#include "fuzz/support/http_model.h"
#include "panodrv/poll_clock.h"
#include "panodrv/vudi_evo_mini_camera.h"

namespace {

constexpr std::string_view kEndMarkerStart = "</tt:Event></tt:MetaDataStream";

// A fixed time, so that two cameras fed the same track write the same documents.
class FixedClock : public panodrv::PollClock {
 public:
  uint64_t Now() override { return 134115552000000000ULL; }
  void Sleep(boost::unique_lock<boost::mutex>&, boost::condition_variable&, const bool&, long) override {}
};

struct Documents {
  std::vector<std::pair<int32_t, std::string>> list;
  static int32_t DH_STDCALL onMetadata(void*, const char* xml, int32_t length, uint32_t, uint32_t, int32_t,
                                       int32_t kind, void* user) {
    static_cast<Documents*>(user)->list.emplace_back(kind, std::string(xml, static_cast<size_t>(length)));
    return 1;
  }
};

size_t count(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

void checkMessage(std::string_view message) {
  CVudiEvoMiniCam::MotionReport report;
  const bool found = CVudiEvoMiniCam::ParseMotionObjects(message, report);
  const bool histogram = message.find("Histogram=") != std::string_view::npos ||
                         message.find("histogram=\"") != std::string_view::npos;
  FUZZ_CHECK(found == histogram, "a report %s a histogram", found ? "without" : "despite");
  FUZZ_CHECK(report.level >= -1000000 && report.level <= 1000000, "level %d", report.level);
  FUZZ_CHECK(report.boxes.empty() || report.level > 0, "%zu boxes at level %d", report.boxes.size(), report.level);
  FUZZ_CHECK(report.boxes.size() <= count(message, "<oncam:BoundingBox"), "%zu boxes from %zu elements",
             report.boxes.size(), count(message, "<oncam:BoundingBox"));
}

Documents feed(const std::vector<std::string>& blocks, bool kindZeroFirst) {
  static FixedClock clock;
  Documents documents;
  CVudiEvoMiniCam camera(1, "u", "p", 0, "127.0.0.1");
  camera.pollClock = &clock;
  camera.SetMetaDataClbk(&Documents::onMetadata, &documents, nullptr);
  camera.SetCapabilities(0, 3, 0);  // levels and boxes
  camera.StartMetadata(camera.metadataWidth, camera.metadataHeight);
  for (size_t i = 0; i < blocks.size(); ++i) {
    const int32_t kind = kindZeroFirst && i + 1 < blocks.size() ? 0 : 3;
    const int32_t result = camera.HandleMetadata(reinterpret_cast<const uint8_t*>(blocks[i].data()),
                                                 static_cast<int32_t>(blocks[i].size()), 0, 0, 0, kind);
    FUZZ_CHECK(result == 0, "a block gave %d", result);
  }
  return documents;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ByteReader in(data, size);
  const bool kindZeroFirst = (in.u8() & 1) != 0;
  const std::vector<std::string> pieces = fuzz_support::readPieces(in, 16);
  std::string track;
  for (const std::string& p : pieces) track += p;
  checkMessage(track);

  const Documents whole = feed(pieces.empty() ? std::vector<std::string>{} : std::vector<std::string>{track}, false);
  const Documents cut = feed(pieces, kindZeroFirst);
  size_t dataDocuments = 0;
  for (const auto& d : whole.list) dataDocuments += d.first == 1 ? 1 : 0;
  FUZZ_CHECK(dataDocuments <= count(track, kEndMarkerStart), "%zu data documents from %zu end markers", dataDocuments,
             count(track, kEndMarkerStart));
  // Only whole end markers make the cutting independent of the pieces: a marker without its ">"
  // at the end of a piece counts, inside one block it does not.
  bool wholeMarkers = track.size() + 1 < CVudiEvoMiniCam::kMetadataCapacity;
  for (size_t at = track.find(kEndMarkerStart); at != std::string::npos; at = track.find(kEndMarkerStart, at + 1)) {
    wholeMarkers = wholeMarkers && at + kEndMarkerStart.size() < track.size() && track[at + kEndMarkerStart.size()] == '>';
  }
  if (!wholeMarkers) return 0;
  FUZZ_CHECK(whole.list.size() == cut.list.size(), "%zu documents whole, %zu in %zu pieces", whole.list.size(),
             cut.list.size(), pieces.size());
  for (size_t i = 0; i < whole.list.size(); ++i) {
    FUZZ_CHECK(whole.list[i] == cut.list[i], "document %zu differs:\n%s\n%s", i, whole.list[i].second.c_str(),
               cut.list[i].second.c_str());
  }
  return 0;
}
