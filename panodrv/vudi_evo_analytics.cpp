// CVudiEvoMiniCam: the camera's motion analytics. The main stream's metadata track arrives in
// blocks on the protocol object's delivery thread; complete notification messages are cut out of
// the accumulated text and their motion level and bounding boxes go to the host as metadata.
#include <algorithm>
#include <cctype>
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

// A number as "%f" reads it from a text that is known to be short; false when it is none or
// beyond a float.
bool readFloat(std::string_view text, float& value) {
  char copy[kNumberTextLimit + 1] = {};
  std::memcpy(copy, text.data(), text.size() < kNumberTextLimit ? text.size() : kNumberTextLimit);
  value = 0;
  if (std::sscanf(copy, "%f", &value) != 1 || !std::isfinite(value)) {
    value = 0;
    return false;
  }
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The plain decimal number at the start of `text` (blanks, sign, digits, point, digits, exponent,
// as "%f" takes them) times 10^shift, truncated toward zero and saturated at +-limit. Worked out on
// the digits themselves: "0.29" x 100 is 29, where the binary float nearest to 0.29 gives
// 28.99999... False when the text starts with no plain decimal (a hexadecimal number, say).
bool scaledDecimal(std::string_view text, int shift, int64_t limit, int64_t& out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) return false;
  std::string digits;  // significant digits, without leading zeros
  int64_t exponent = 0;  // the value is digits x 10^exponent
  bool anyDigit = false;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    anyDigit = true;
    if (!digits.empty() || text[i] != '0') digits += text[i];
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) {
      anyDigit = true;
      if (!digits.empty() || text[i] != '0') digits += text[i];
      --exponent;
    }
  }
  if (!anyDigit) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) negativeExponent = text[j++] == '-';
    int64_t value = 0;
    for (; j < text.size() && isDigit(text[j]); ++j) value = std::min<int64_t>(value * 10 + (text[j] - '0'), 100000);
    exponent += negativeExponent ? -value : value;
  }
  // The integer part is the first (digit count + exponent + shift) digits, zeros past the end.
  const int64_t integerDigits = static_cast<int64_t>(digits.size()) + exponent + shift;
  int64_t value = 0;
  for (int64_t k = 0; !digits.empty() && k < integerDigits && value < limit; ++k) {
    const int64_t digit = k < static_cast<int64_t>(digits.size()) ? digits[static_cast<size_t>(k)] - '0' : 0;
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  out = negative ? -value : value;
  return true;
}

// A short number text times 10^shift, truncated toward zero and saturated at +-limit; 0 when the
// text holds no number "%f" can read.
int64_t scaledNumber(std::string_view text, int shift, int64_t limit, float& value) {
  if (!readFloat(text, value)) return 0;
  int64_t scaled = 0;
  if (scaledDecimal(text, shift, limit, scaled)) return scaled;
  // Not written in decimal: the float is exact as it stands.
  const double product = std::trunc(static_cast<double>(value) * std::pow(10.0, shift));
  return product > static_cast<double>(limit) ? limit : product < -static_cast<double>(limit) ? -limit
                                                                                               : static_cast<int64_t>(product);
}

// The text from `from` up to the next double quote; false when no quote follows.
bool quotedValue(std::string_view text, size_t from, std::string_view& value) {
  if (from > text.size()) return false;
  const size_t end = text.find('"', from);
  if (end == std::string_view::npos) return false;
  value = text.substr(from, end - from);
  return true;
}

int16_t coordinate(std::string_view text) {
  float value = 0;
  const int64_t scaled = scaledNumber(text, 4, 32768, value);
  return static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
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
  constexpr int64_t kLevelLimit = 1000000;
  float x = 0;
  // Any motion at all counts as at least 1.
  const int64_t level = scaledNumber(levelText, 2, kLevelLimit, x) + (x > 0 ? 1 : 0);
  report.level = static_cast<int32_t>(std::clamp<int64_t>(level, -kLevelLimit, kLevelLimit));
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
        *fields[k] = coordinate(text);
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
      // Each message is read up to its own end marker, so it never reports a later message's boxes.
      // A marker with no message before it (an empty event) ends nothing but itself: the text up
      // to it is consumed, so that no message is held back or read twice.
      const size_t message = text.find(kMessageStart, start);
      const size_t messageEnd = std::min(text.size(), end + kEndMarker.size());
      if (message != std::string_view::npos && message < messageEnd) {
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
