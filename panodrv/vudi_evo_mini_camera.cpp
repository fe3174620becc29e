#include "panodrv/vudi_evo_mini_camera.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/result_codes.h"
#include "panodrv/comm_prot_wrap.h"
#include "panodrv/http_request.h"
#include "panodrv/poll_clock.h"
#include "panodrv/replace_token.h"

namespace {

constexpr const char kIdentityUrl[] =
    "http://<IP><PORT>/admin/getparam.cgi?cameraname&macaddress&softwareversion&hwmodel";
constexpr const char kMotionDataUrl[] = "http://<IP><PORT>/io/motiondata.cgi";
constexpr const char kMotionJpegUrl[] = "http://<IP>/video.cgi";
constexpr const char kPsiaMjpegUrl[] = "rtsp://<IP>/PSIA/Streaming/channels/0?videocodectype=MJPEG";
constexpr const char kPsiaH264Url[] = "rtsp://<IP>/PSIA/Streaming/channels/<CHAN>?videoCodecType=H.264";

constexpr const char kUpdateUrlPath[] = "/alta/update.cgi";
constexpr const char kRebootUrl[] = "http://<IP><PORT>/admin/reboot.cgi";

constexpr const char kWebBased[] = "Web based";
constexpr const char kRtsp[] = "RTSP";
constexpr const char kMotionJpeg[] = "Motion Jpeg";

constexpr int kCgiTimeoutMs = 2000;
constexpr int32_t kIdentityCapacity = 500;
constexpr int32_t kMotionCapacity = 3072;
constexpr size_t kMaxValueLength = 511;

constexpr int32_t kMotionFailureLimit = 5;
constexpr uint64_t kMotionResendAfter = 50000000;  // 5 s in file-time units

// Transport and track flags as the RTSP protocol plugin takes them.
constexpr int32_t kFlagRtpOverHttp = 0x2;
constexpr int32_t kFlagRtpOverTcp = 0x4;
constexpr int32_t kFlagMetadataTrack = 0x10;
constexpr int32_t kFlagAudio = 0x440;
constexpr int32_t kFlagPsia = 0x1000;

constexpr uint16_t kPortRtsp = 554;
constexpr uint16_t kPortMjpeg = 8555;
constexpr uint16_t kPortPsiaH264 = 8554;

constexpr int32_t kAddInfoLowest = 2;
constexpr int32_t kAddInfoHighest = 8;
constexpr int32_t kAddInfoSecondFisheye = 3;
constexpr int32_t kAddInfoMjpeg = 4;

// The text between `key` and the next line feed of the answer; empty when either is missing or
// the value is longer than a field may be. A line ending of "\r\n" leaves no "\r" in the value.
std::string answerValue(std::string_view answer, std::string_view key) {
  const size_t at = answer.find(key);
  if (at == std::string_view::npos) return {};
  const size_t start = at + key.size();
  const size_t end = answer.find('\n', start);
  if (end == std::string_view::npos) return {};
  std::string_view value = answer.substr(start, end - start);
  if (!value.empty() && value.back() == '\r') value.remove_suffix(1);
  if (value.size() > kMaxValueLength) return {};
  return std::string(value);
}

// A value as it may stand between the double quotes of the device record.
std::string recordText(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

CVudiEvoMiniCam::CVudiEvoMiniCam(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                                 const char* hostName)
    : CNetworkCamera(deviceId, userName, password, sigPort, hostName),
      firmwareUpload([this](int32_t code) {
        const FwUploadRegistration registration = fwUploadClbk.load();
        if (registration.fn != nullptr) registration.fn(registration.context, code, registration.user);
      }),
      metadataBuffer(kMetadataCapacity, '\0') {
  metadataWidth = 10000;
  metadataHeight = 10000;
  // The camera keeps announcing nothing by itself: its entries must not age out.
  purgeStaleAlarms = false;
  purgeStaleAux = false;
}

CVudiEvoMiniCam::~CVudiEvoMiniCam() {
  quitting.store(1);
  // The upload thread reports through this camera's registration: it ends first.
  firmwareUpload.Stop();
  // The polling thread reads motionSocket and the protocol objects deliver into metadataBuffer:
  // both end before this class's part goes away.
  EndMotionThread();
  for (uint32_t i = 0; i < kStreamCount; ++i) SetConnection(i, nullptr);
  panodrv::CloseSocket(motionSocket);
}

void CVudiEvoMiniCam::Quit() {
  firmwareUpload.Stop();
  CNetworkCamera::Quit();
}

int32_t CVudiEvoMiniCam::FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last,
                                         int32_t more) {
  panodrv::EvoFirmwareUpload::Target target;
  if (more == 0) {
    // The upload form is addressed without the default port; the reboot request like every CGI.
    const bool explicitPort = sigPort != 0 && sigPort != 80;
    target.uploadUrl = "http://" + ipText + (explicitPort ? ":" + std::to_string(sigPort) : std::string()) + kUpdateUrlPath;
    target.rebootUrl = CgiUrl(kRebootUrl);
    target.user = userName;
    target.password = password;
  }
  return firmwareUpload.Chunk(data, length, total, last, more, target);
}

std::string CVudiEvoMiniCam::CgiUrl(const char* source) const {
  const std::string port = sigPort != 0 ? ":" + std::to_string(sigPort) : std::string();
  return panodrv::FillTemplate(source, {{"<IP>", ipText}, {"<PORT>", port}});
}

int32_t CVudiEvoMiniCam::Identify() {
  std::vector<char> answer(kIdentityCapacity);
  int32_t length = kIdentityCapacity;
  int32_t headerLength = 0;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  const std::string url = CgiUrl(kIdentityUrl);
  const int result = panodrv::HttpRequest(url.c_str(), userName, password, answer.data(), &length, &headerLength,
                                          &connection, panodrv::kHttpReadUntilComplete, 1, kCgiTimeoutMs);
  panodrv::CloseSocket(connection);
  if (result == 0) return kResultCommunicationError;
  const std::string_view text(answer.data(), length > 0 && length < kIdentityCapacity ? length : 0);

  std::string modelId = "1";
  std::string subModelId = "1";
  const std::string model = answerValue(text, "hwmodel=");
  if (!model.empty()) {
    modelName = model;
    if (contains(modelName, "EVO")) {
      // The first match decides: "EVO-05L" holds "05" too.
      if (contains(modelName, "EVO-05L")) {
        modelId = "2";
        subModelId = "2";
        modelName = "Evolution Mini";
      } else if (contains(modelName, "05")) {
        subModelId = "2";
        modelName = "Evolution 5";
      } else if (contains(modelName, "12")) {
        subModelId = "3";
        modelName = "Evolution 12";
      }
    }
  }
  vendorName = "Oncam";
  std::string cameraName;
  if (std::string mac = answerValue(text, "macaddress="); !mac.empty()) macAddress = std::move(mac);
  if (std::string name = answerValue(text, "cameraname="); !name.empty()) cameraName = std::move(name);

  deviceRecord = "{\n\"MAC\":\"" + recordText(macAddress) + "\",\n\"ManufacturerId\":\"3\",\n\"ModelId\":\"" +
                 modelId + "\",\n\"SubModelId\":\"" + subModelId + "\",\n\"HostName\":\"" + recordText(cameraName) +
                 "\"\n}";
  if (std::string firmware = answerValue(text, "softwareversion="); !firmware.empty()) {
    firmwareVersion = std::move(firmware);
  }
  return kResultSuccess;
}

int32_t CVudiEvoMiniCam::Connect(uint32_t index) {
  if (index >= kStreamCount) return kResultInvalidData;
  if (connectedMask == 0) {
    motionFailures = kMotionFailureLimit;
    // The streams are rebuilt for the address as it resolves now.
    ResolveAddress();
    addressChanged = true;
    const int32_t identified = Identify();
    if (identified != kResultSuccess) return identified;
    SelectStreams();
  }
  if (static_cast<int32_t>(index) == mainStreamIndex) {
    {
      std::lock_guard<std::mutex> lock(metadataBufferMutex);
      metadataFill = 0;
    }
    SetupAnalytics();  // a camera without analytics still streams
  }
  return CNetworkCamera::Connect(index);
}

int32_t CVudiEvoMiniCam::Disconnect(uint32_t index) {
  CNetworkCamera::Disconnect(index);
  if (static_cast<int32_t>(index) == mainStreamIndex) {
    metadataSeen = false;
    SetMotionBoxesEnabled(false);
  }
  // With the last stream the polling thread has ended: its kept motion connection goes too.
  if (connectedMask == 0 && motionThread.load() == nullptr) panodrv::CloseSocket(motionSocket);
  return kResultSuccess;
}

int32_t CVudiEvoMiniCam::RegisterMotionAreas() {
  RegisterAlarmInput(0, "Motion area 0", 0, 0);
  return kResultSuccess;
}

int32_t CVudiEvoMiniCam::SelectStreams() {
  const bool audio = audioChannel != -1;
  const bool metadataWanted = metaDataClbk.load().fn != nullptr;
  const bool model12 = contains(modelName, "12");
  bool audioGiven = false;
  bool metadataGiven = false;

  for (uint32_t i = 0; i < kStreamCount; ++i) {
    StreamRecord& stream = streams[i];
    if (stream.addInfo < kAddInfoLowest || stream.addInfo > kAddInfoHighest) stream.addInfo = kAddInfoLowest;
    if (stream == committedStreams[i] && videoChannel == committedVideoChannel &&
        static_cast<int32_t>(static_cast<uint16_t>(audioChannel)) == committedAudioChannel && !addressChanged) {
      continue;
    }

    if (stream.codec == kCodecJpeg && stream.protocol == kMotionJpeg) {
      const std::string url = panodrv::FillTemplate(kMotionJpegUrl, {{"<IP>", ipText}});
      SetConnection(i, CreateProtocolWrap(ipAddress, 0, kWebBased, userName, password, url.c_str(), stream.port, 0,
                                          &CNetworkCamera::OnStreamData, static_cast<int32_t>(i), this));
      continue;
    }
    if (stream.protocol.empty()) {
      SetConnection(i, nullptr);
      continue;
    }

    int32_t flags = 0;
    if (stream.protocol == "RTSP/RTP over HTTP") flags = kFlagRtpOverHttp;
    if (stream.protocol == "RTP_RTSP_TCP") flags = kFlagRtpOverTcp;
    if (audio && !audioGiven) {
      flags |= kFlagAudio;
      audioGiven = true;
    }

    std::string url;
    uint16_t port = kPortRtsp;
    if (model12) {
      const char* name = "FE1";
      switch (stream.addInfo) {
        case 3: name = "FE2"; break;
        case 4: name = "MJPEG"; break;
        case 5: name = "VC1"; break;
        case 6: name = "VC2"; break;
        case 7: name = "VC3"; break;
        case 8: name = "VC4"; break;
        default: break;
      }
      url = "rtsp://" + ipText + "/video.sdp?name=" + name;
      port = stream.addInfo == kAddInfoMjpeg ? kPortMjpeg : kPortRtsp;
    } else if (stream.addInfo == kAddInfoMjpeg) {
      url = panodrv::FillTemplate(kPsiaMjpegUrl, {{"<IP>", ipText}});
      port = kPortMjpeg;
      flags |= kFlagPsia;
    } else {
      url = panodrv::FillTemplate(kPsiaH264Url,
                                  {{"<IP>", ipText}, {"<CHAN>", stream.addInfo == kAddInfoSecondFisheye ? "3" : "2"}});
      port = kPortPsiaH264;
      if (metadataWanted && !metadataGiven) {
        flags |= kFlagMetadataTrack;
        mainStreamIndex = static_cast<int32_t>(i);
        metadataGiven = true;
      }
      flags |= kFlagPsia;
    }
    if (stream.port != 0) port = stream.port;
    SetConnection(i, CreateProtocolWrap(ipAddress, flags, kRtsp, userName, password, url.c_str(), port, 0, nullptr,
                                        static_cast<int32_t>(i), nullptr));
  }
  return CNetworkCamera::UpdateData();
}

int32_t CVudiEvoMiniCam::ReportMotion(bool on) {
  SetAlarmState(0, on ? 1 : 0, 0, 0, 0);
  if (!metadataSeen.load()) {
    lastMotionReport = pollClock->Now();
    SendMotionMetadata(on ? 100 : 0);
  }
  return kResultSuccess;
}

int32_t CVudiEvoMiniCam::PollMotionData() {
  std::vector<char> answer(kMotionCapacity);
  int32_t length = kMotionCapacity;
  int32_t headerLength = 0;
  // The first call opens the connection and asks; later ones read what the camera pushes on it.
  const std::string url = CgiUrl(kMotionDataUrl);
  const int result = panodrv::HttpRequest(url.c_str(), userName, password, answer.data(), &length, &headerLength,
                                          &motionSocket, panodrv::kHttpReadOnceKeepOpen, 1, kCgiTimeoutMs);
  const bool received = result != 0 && length > 0 && length < kMotionCapacity;
  if (received) {
    const size_t skip = headerLength > 0 && headerLength <= length ? static_cast<size_t>(headerLength) : 0;
    const std::string_view text(answer.data() + skip, static_cast<size_t>(length) - skip);
    // A push holding both states counts as motion.
    if (text.find("alarm=1") != std::string_view::npos) {
      ReportMotion(true);
    } else if (text.find("alarm=0") != std::string_view::npos) {
      ReportMotion(false);
    }
    motionFailures = kMotionFailureLimit;
  } else {
    --motionFailures;
  }
  if (motionFailures <= 0 && motionSocket != panodrv::kInvalidSocket) {
    panodrv::CloseSocket(motionSocket);
    motionFailures = kMotionFailureLimit;
  }
  if (!metadataSeen.load()) {
    const uint64_t now = pollClock->Now();
    if (now < lastMotionReport || now - lastMotionReport > kMotionResendAfter) {
      lastMotionReport = now;
      SendMotionMetadata(-1);
    }
  }
  return result != 0 ? kResultSuccess : kResultCommunicationError;
}
