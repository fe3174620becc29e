// CNetworkCamera: the motion metadata documents sent through the host's metadata callback. The
// writer and its documents are guarded by metadataMutex; where the alarm table is needed too, its
// lock is taken first. Data documents reach the host while those locks are held (so they arrive in
// the order written): the host's metadata callback must not call back into this camera's alarm or
// metadata operations. Configuration documents are sent after the lock.
#include <algorithm>

#include "panodrv/metadata_writer.h"
#include "panodrv/network_camera.h"
#include "panodrv/poll_clock.h"
#include "panodrv/relaxed_access.h"

namespace {
constexpr uint64_t kLevelMetadata = 1;  // capability bit: motion level documents
constexpr uint64_t kBoxMetadata = 2;    // capability bit: motion box documents
constexpr int32_t kConfigDocument = 0;
constexpr int32_t kDataDocument = 1;
constexpr size_t kMaxDataDocument = 102400;  // documents this long or longer are not sent

// The host gets each document without its final line feed.
void sendDocument(const MetaDataRegistration& metadata, const std::string& text, uint64_t time, int32_t kind) {
  if (metadata.fn == nullptr) return;
  metadata.fn(metadata.context, text.c_str(), static_cast<int32_t>(text.size()) - 1, static_cast<uint32_t>(time),
              static_cast<uint32_t>(time >> 32), 0, kind, metadata.user);
}
}  // namespace

void CNetworkCamera::StartMetadata(int32_t width, int32_t height) {
  metadataWidth = width;
  metadataHeight = height;
  const uint64_t capabilities = panodrv::relaxedLoad(capabilityMask);
  const MetaDataRegistration metadata = metaDataClbk.load();
  const uint64_t now = pollClock->Now();
  std::shared_ptr<moxel_mtd::MetadataWriter> previous;  // released after the lock
  std::string document;
  {
    std::lock_guard<std::mutex> lock(metadataMutex);
    auto writer = std::make_shared<moxel_mtd::MetadataWriter>(static_cast<uint32_t>(width),
                                                              static_cast<uint32_t>(height));
    if (capabilities & kLevelMetadata) {
      writer->levelOutput = true;
      writer->configurationChanged = true;
    }
    if ((capabilities & kBoxMetadata) && motionBoxesEnabled) {
      writer->boxOutput = true;
      writer->configurationChanged = true;
    }
    previous = std::move(metadataWriter);
    metadataWriter = std::move(writer);
    if (metadata.fn != nullptr) metadataWriter->writeConfigDocument(document, now);
  }
  if (!document.empty()) sendDocument(metadata, document, now, kConfigDocument);
}

void CNetworkCamera::SetMotionLevel(int32_t level, int32_t) {
  if (!(panodrv::relaxedLoad(capabilityMask) & kLevelMetadata)) return;
  std::lock_guard<std::mutex> lock(alarmMutex);
  auto found = alarmEntries.find(0);  // motion area 0
  if (found != alarmEntries.end()) found->second.level = level;
}

void CNetworkCamera::UpdateMotionBoxes(const std::vector<moxel_mtd::MotionBox>& boxes, int32_t level) {
  const uint64_t capabilities = panodrv::relaxedLoad(capabilityMask);
  std::lock_guard<std::mutex> lock(metadataMutex);
  if (!metadataWriter) return;
  if (capabilities & kBoxMetadata) metadataWriter->setMotionBoxes(boxes);
  if ((capabilities & kLevelMetadata) && metadataWriter->levelOutput) {
    metadataWriter->level = level;
    metadataWriter->levelChanged = true;
  }
}

void CNetworkCamera::SendMotionMetadata(int32_t level) {
  const uint64_t capabilities = panodrv::relaxedLoad(capabilityMask);
  // Data documents go to the host under metadataMutex, so it receives them in the order written.
  const auto writeAndSend = [this](uint64_t now) {
    metadataWriter->writeDataDocument(metadataText, now);
    if (metadataText.empty() || metadataText.size() >= kMaxDataDocument) return;
    sendDocument(metaDataClbk.load(), metadataText, now, kDataDocument);
  };

  if ((capabilities & kBoxMetadata) && panodrv::relaxedLoad(motionBoxesEnabled)) {
    std::lock_guard<std::mutex> lock(metadataMutex);
    if (!metadataWriter) return;
    if (level != -1 && metadataWriter->levelOutput) {
      metadataWriter->level = level;
      metadataWriter->levelChanged = true;
    }
    writeAndSend(pollClock->Now());
    return;
  }

  if (!(capabilities & kLevelMetadata)) return;
  std::lock_guard<std::mutex> alarmLock(alarmMutex);
  int32_t highest = -1;
  for (const auto& entry : alarmEntries) {
    if (entry.second.type == 0) highest = std::max(highest, entry.second.level);
  }
  highest = std::max(highest, level);
  if (highest == -1 || metaDataClbk.load().fn == nullptr) return;
  std::lock_guard<std::mutex> metadataLock(metadataMutex);
  if (!metadataWriter) return;
  if (metadataWriter->levelOutput) metadataWriter->level = std::min(highest, 100);
  metadataWriter->levelChanged = true;
  writeAndSend(pollClock->Now());
}

int32_t CNetworkCamera::SetMotionBoxesEnabled(bool on) {
  std::string document;
  const uint64_t now = pollClock->Now();
  {
    std::lock_guard<std::mutex> lock(metadataMutex);
    if (!metadataWriter) return 0;
    panodrv::relaxedStore(motionBoxesEnabled, on);
    metadataWriter->boxOutput = on && (panodrv::relaxedLoad(capabilityMask) & kBoxMetadata) != 0;
    metadataWriter->configurationChanged = true;
    metadataWriter->writeConfigDocument(document, now);
  }
  if (!document.empty()) sendDocument(metaDataClbk.load(), document, now, kConfigDocument);
  return 0;
}
