// CVudiEvoMiniCam: the camera's motion analytics. The main stream's metadata track arrives in
// blocks on the protocol object's delivery thread; complete notification messages are cut out of
// the accumulated text and their motion level and bounding boxes go to the host as metadata.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_codes.h"
#include "panodrv/http_request.h"
#include "panodrv/replace_token.h"
#include "panodrv/vudi_evo_mini_camera.h"

namespace {

constexpr const char kAnalyticsConfigUrl[] = "http://<IP>/analytics/setanalyticsconfig.cgi?motionmode=2";
constexpr const char kAddMetadataUrl[] = "http://<IP><PORT>/admin/motionmetadata.cgi?AddMetadata=Fisheye<PROFILE>";
constexpr int32_t kAnswerCapacity = 1024;
constexpr int kAnalyticsTimeoutMs = 2000;
// The camera restarts its metadata service before it answers.
constexpr int kAddMetadataTimeoutMs = 23000;

constexpr int32_t kParseKind = 3;
constexpr std::string_view kEndMarker = "</tt:Event></tt:MetaDataStream>";
constexpr std::string_view kEndMarkerPrefix = "</tt:Event></tt:MetaDataStream";
constexpr std::string_view kMessageStart = "<wsnt:NotificationMessage>";
constexpr size_t kHistogramValueOffset = 11;  // past `Histogram="` or `histogram="`
constexpr size_t kNumberTextLimit = 16;        // a level text this long or longer is not a number
constexpr size_t kCoordinateTextLimit = 15;    // longest coordinate text read

int sendRequest(const std::string& url, int timeoutMs) {
  char answer[kAnswerCapacity];
  int32_t length = kAnswerCapacity;
  int32_t headerLength = 0;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  // The camera's analytics service takes no login.
  const int result = panodrv::HttpRequest(url.c_str(), "", "", answer, &length, &headerLength, &connection,
                                          panodrv::kHttpReadUntilComplete, 1, timeoutMs);
  panodrv::CloseSocket(connection);
  return result;
}

// A number as "%f" reads it from a text that is known to be short; 0 when it is none.
double readNumber(std::string_view text) {
  char copy[kNumberTextLimit + 1] = {};
  std::memcpy(copy, text.data(), text.size() < kNumberTextLimit ? text.size() : kNumberTextLimit);
  float value = 0;
  if (std::sscanf(copy, "%f", &value) != 1 || !std::isfinite(value)) return 0;
  return value;
}

// The text from `from` up to the next double quote; false when no quote follows.
bool quotedValue(std::string_view text, size_t from, std::string_view& value) {
  if (from > text.size()) return false;
  const size_t end = text.find('"', from);
  if (end == std::string_view::npos) return false;
  value = text.substr(from, end - from);
  return true;
}

int16_t coordinate(double value) {
  const double scaled = std::trunc(value * 10000.0);
  if (scaled > 32767.0) return 32767;
  if (scaled < -32768.0) return -32768;
  return static_cast<int16_t>(scaled);
}

}  // namespace

int32_t CVudiEvoMiniCam::SetupAnalytics() {
  if (sendRequest(panodrv::FillTemplate(kAnalyticsConfigUrl, {{"<IP>", ipText}}), kAnalyticsTimeoutMs) == 0) {
    return kResultCommunicationError;
  }
  const bool secondFisheye = mainStreamIndex >= 0 && mainStreamIndex < static_cast<int32_t>(kStreamCount) &&
                             streams[static_cast<uint32_t>(mainStreamIndex)].addInfo == 3;
  const std::string url = panodrv::FillTemplate(CgiUrl(kAddMetadataUrl), {{"<PROFILE>", secondFisheye ? "2" : "1"}});
  return sendRequest(url, kAddMetadataTimeoutMs) == 0 ? kResultCommunicationError : kResultSuccess;
}

bool CVudiEvoMiniCam::ParseMotionObjects(std::string_view message, MotionReport& report) {
  report = MotionReport{};
  size_t match = message.find("Histogram=");
  if (match == std::string_view::npos) match = message.find("histogram=\"");
  if (match == std::string_view::npos) return false;

  std::string_view levelText;
  if (!quotedValue(message, match + kHistogramValueOffset, levelText) || levelText.size() >= kNumberTextLimit) {
    return true;  // level 0, no boxes
  }
  const double x = readNumber(levelText);
  // Any motion at all counts as at least 1.
  const double scaled = std::trunc(x * 100.0) + (x > 0 ? 1 : 0);
  report.level = scaled > 1e6 ? 1000000 : scaled < -1e6 ? -1000000 : static_cast<int32_t>(scaled);
  if (report.level <= 0) return true;

  static constexpr std::string_view kKeys[4] = {"left=\"", "top=\"", "right=\"", "bottom=\""};
  moxel_mtd::MotionBox previous{0, 0, 0, 0};
  for (size_t element = message.find("<oncam:BoundingBox"); element != std::string_view::npos;) {
    size_t valueStart[4];
    bool complete = true;
    for (int k = 0; k < 4 && complete; ++k) {
      const size_t at = message.find(kKeys[k], element);
      complete = at != std::string_view::npos;
      if (complete) valueStart[k] = at + kKeys[k].size();
    }
    if (!complete) break;
    int16_t* const fields[4] = {&previous.left, &previous.top, &previous.right, &previous.bottom};
    for (int k = 0; k < 4; ++k) {
      std::string_view text;
      // A value that is too long or unterminated keeps the previous box's coordinate.
      if (quotedValue(message, valueStart[k], text) && text.size() <= kCoordinateTextLimit) {
        *fields[k] = coordinate(readNumber(text));
      }
    }
    report.boxes.push_back(previous);
    element = message.find("<oncam:BoundingBox", valueStart[3]);
  }
  return true;
}

int32_t CVudiEvoMiniCam::HandleMetadata(const uint8_t* data, int32_t length, uint32_t, uint32_t, int32_t,
                                        int32_t kind) {
  if (!metadataSeen.exchange(true)) SetMotionBoxesEnabled(true);
  if (metaDataClbk.load().fn == nullptr) return kResultNotImplemented;
  if (length < 0 || (data == nullptr && length > 0)) return kResultSuccess;

  std::vector<MotionReport> reports;
  {
    std::lock_guard<std::mutex> lock(metadataBufferMutex);
    size_t size = static_cast<size_t>(length);
    const char* block = reinterpret_cast<const char*>(data);
    if (metadataFill + size >= kMetadataCapacity) metadataFill = 0;
    // A block that alone does not fit keeps only its tail, where the newest message ends.
    if (size >= kMetadataCapacity) {
      block += size - (kMetadataCapacity - 1);
      size = kMetadataCapacity - 1;
    }
    if (size > 0) std::memcpy(metadataBuffer.data() + metadataFill, block, size);
    metadataFill += size;
    metadataBuffer[metadataFill] = '\0';
    if (kind != kParseKind) return kResultSuccess;

    const std::string_view text(metadataBuffer.data(), metadataFill);
    size_t start = 0;
    for (size_t end = text.find(kEndMarkerPrefix); end != std::string_view::npos;
         end = text.find(kEndMarker, start)) {
      const size_t message = text.find(kMessageStart, start);
      // No message before this marker: what was read is reported and the rest waits for more.
      if (message == std::string_view::npos) break;
      // Each message is read up to its own end marker, so it never reports a later message's boxes.
      const size_t messageEnd = std::min(text.size(), end + kEndMarker.size());
      if (message < messageEnd) {
        MotionReport report;
        if (ParseMotionObjects(text.substr(message, messageEnd - message), report)) {
          reports.push_back(std::move(report));
        }
      }
      start = messageEnd;
    }
    const size_t tail = metadataFill - start;
    std::memmove(metadataBuffer.data(), metadataBuffer.data() + start, tail);
    metadataFill = tail;
    metadataBuffer[metadataFill] = '\0';
  }
  // Reported outside the buffer's lock: the reports take the alarm and metadata locks.
  for (const MotionReport& report : reports) {
    UpdateMotionBoxes(report.boxes, report.level);
    SendMotionMetadata(report.level);
  }
  return kResultSuccess;
}
