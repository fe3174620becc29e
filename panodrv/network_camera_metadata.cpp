// CNetworkCamera: the metadata writer each first connection starts, and the configuration
// document that tells the host what this camera's metadata will carry.
#include "panodrv/metadata_writer.h"
#include "panodrv/network_camera.h"
#include "platform/file_time.h"

namespace {
constexpr uint64_t kMotionLevelCapability = 1;  // bit 0
constexpr uint64_t kMotionBoxCapability = 2;    // bit 1
constexpr int32_t kConfigurationDocument = 0;
}  // namespace

void CNetworkCamera::StartMetadata(int32_t width, int32_t height) {
  metadataWidth = width;
  metadataHeight = height;
  std::shared_ptr<moxel_mtd::MetadataWriter> writer;
  {
    std::lock_guard<std::mutex> lock(metadataMutex);
    metadataWriter = std::make_shared<moxel_mtd::MetadataWriter>(static_cast<uint32_t>(width),
                                                                 static_cast<uint32_t>(height));
    if (capabilityMask & kMotionLevelCapability) {
      metadataWriter->levelOutput = true;
      metadataWriter->configurationChanged = true;
    }
    if ((capabilityMask & kMotionBoxCapability) && motionBoxesEnabled) {
      metadataWriter->boxOutput = true;
      metadataWriter->configurationChanged = true;
    }
    writer = metadataWriter;
  }
  const MetaDataRegistration metadata = metaDataClbk.load();
  if (metadata.fn == nullptr) return;
  const uint64_t now = platform::systemTimeAsFileTime();
  std::string document;
  {
    std::lock_guard<std::mutex> lock(metadataMutex);
    writer->writeConfigDocument(document, now);
  }
  // The host gets the document without its closing line feed.
  metadata.fn(metadata.context, document.c_str(), static_cast<int32_t>(document.size()) - 1,
              static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), 0, kConfigurationDocument,
              metadata.user);
}
