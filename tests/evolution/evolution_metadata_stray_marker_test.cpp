// An end marker with no message before it, after complete messages in the same block: the
// complete messages are reported once, and none of them again with the next block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panodrv/vudi_evo_mini_camera.h"
#include "tests/support/host_records.h"

namespace {

constexpr char kEnd[] = "</tt:Event></tt:MetaDataStream>";

std::string message(const std::string& histogram) {
  return "<wsnt:NotificationMessage><tt:Data Histogram=\"" + histogram + "\"></tt:Data>" + kEnd;
}

TEST(EvolutionMetadataStrayMarker, MessagesBeforeAStrayEndMarkerAreReportedOnce) {
  CVudiEvoMiniCam camera(1, "u", "p", 0, "127.0.0.1");
  host_records::MetadataRecord metadata;
  camera.SetMetaDataClbk(&host_records::MetadataRecord::onMetadata, &metadata, nullptr);
  camera.SetCapabilities(0, 3, 0);  // levels and boxes
  camera.StartMetadata(camera.metadataWidth, camera.metadataHeight);
  auto feed = [&](const std::string& block) {
    EXPECT_EQ(camera.HandleMetadata(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()),
                                    0, 0, 0, 3),
              0);
  };
  auto levels = [&] {
    std::vector<std::string> out;
    for (const std::string& text : metadata.data()) {
      const size_t at = text.find("<value>");
      out.push_back(at == std::string::npos ? "" : text.substr(at + 7, text.find('<', at + 7) - at - 7));
    }
    return out;
  };

  feed(message("0.37") + message("0.2") + "<tt:Data Histogram=\"1\"></tt:Data>" + kEnd);
  EXPECT_EQ(levels(), (std::vector<std::string>{"38", "21"}));
  feed(message("0.5"));
  EXPECT_EQ(levels(), (std::vector<std::string>{"38", "21", "51"}));
}

}  // namespace
