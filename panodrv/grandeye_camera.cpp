#include "panodrv/grandeye_camera.h"

#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "common/result_codes.h"
#include "panodrv/http_request.h"
#include "panodrv/plugin_thread.h"
#include "panodrv/replace_token.h"
#include "panodrv/comm_prot_wrap.h"

namespace {

constexpr const char kGoToPresetUrl[] = "http://<IP><PORT>/presets/viewpreset.cgi?camera=<CAMERA>&num=<PRESET>";
constexpr const char kSavePresetUrl[] = "http://<IP><PORT>/admin/setpreset.cgi?camera=<CAMERA>&num=<PRESET>&used=1";
constexpr const char kSetParamUrl[] = "http://<IP><PORT>/admin/setparam.cgi?<CODE>=<VALUE>";
constexpr const char kZoomUrl[] = "http://<IP><PORT>/com/ptz.cgi?camera=<CAMERA>&rzoom=<ZOOM>";
constexpr const char kPanTiltUrl[] = "http://<IP><PORT>/com/ptz.cgi?camera=<CAMERA>&rtilt=<TILT>&rpan=<PAN>";
constexpr const char kMotionDataUrl[] = "http://<IP><PORT>/io/motiondata.cgi";
// The stream's own port goes to the protocol object, so these carry none.
constexpr const char kSnapshotUrl[] = "http://<IP>/mjpg/snapshot.cgi?camera=<CAMERA>";
constexpr const char kVideoUrl[] = "http://<IP>/mjpg/video.cgi?camera=<CAMERA>";

constexpr const char kWebBased[] = "Web based";
constexpr const char kMotionJpeg[] = "Motion Jpeg";

constexpr int kCgiTimeoutMs = 2000;
constexpr int32_t kCgiAnswerCapacity = 500;
constexpr int32_t kMotionAnswerCapacity = 1024;
// A protocol object's "connected" answer to its connect; the stream is open as with 0.
constexpr int32_t kProtocolConnected = 20;

constexpr int32_t kGeometryNormal = 1;
constexpr int32_t kGeometryPanoramic = 2;
constexpr int32_t kGeometryFishEye = 4;

// Every template and value together stays far below this.

// The worker's pacing: a request every 100 ms while the camera streams, a look every 500 ms while not.
constexpr std::chrono::milliseconds kPtzRepeat{100};
constexpr std::chrono::milliseconds kPtzIdle{500};
constexpr size_t kPtzStackBytes = 65536;

}  // namespace

CGrandeyeCamera::CGrandeyeCamera(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort,
                                 const char* hostName)
    : CNetworkCamera(deviceId, userName, password, sigPort, hostName), cgiAddress(ipText) {}

CGrandeyeCamera::~CGrandeyeCamera() {
  // Frames still in flight are dropped from here on, before this class's part goes away.
  quitting.store(1);
  StopPtzWorker();
  ptzWorker.reset();
  // The polling thread reads motionSocket: it ends before this class's part goes away.
  EndMotionThread();
  panodrv::CloseSocket(motionSocket);
}

int32_t CGrandeyeCamera::CameraNumberFor(int32_t geometry, int32_t width, int32_t videoChannel) {
  const int32_t c = videoChannel;
  switch (geometry) {
    case kGeometryNormal:
      if (c >= 4) return -1;
      if (width > 1000) return c + 18;
      if (width == 640) return c;
      if (width == 320) return c + 8;
      return c + 14;
    case kGeometryPanoramic:
      if (width > 1000) return c == 0 ? 22 : c == 1 ? 23 : 24;
      return c == 0 ? 6 : c == 1 ? 7 : 4;
    case kGeometryFishEye:
      switch (width) {
        case 2144: return 13;
        case 1424: return 25;
        case 1024: return 12;
        case 640: return 26;
        default: return 27;
      }
    default:
      return -1;
  }
}

std::string CGrandeyeCamera::PanText(int32_t pan) {
  // The camera's pan axis runs against the host's.
  return pan < -10 ? "2.0" : pan > 10 ? "-2.0" : "0.0";
}

std::string CGrandeyeCamera::TiltText(int32_t tilt) { return tilt < -10 ? "-2.0" : tilt > 10 ? "2.0" : "0.0"; }

int32_t CGrandeyeCamera::ZoomStep(int32_t speed) { return speed > 1 ? -100 : speed < -1 ? 100 : 0; }

std::string CGrandeyeCamera::CgiUrl(const char* source,
                                    std::initializer_list<std::pair<const char*, std::string>> values) {
  std::string address;
  {
    std::lock_guard<std::mutex> lock(cgiAddressMutex);
    address = cgiAddress;
  }
  const std::string camera = panodrv::FillTemplate(
      source, {{"<IP>", address}, {"<PORT>", sigPort != 0 ? ":" + std::to_string(sigPort) : std::string()},
               {"<CAMERA>", std::to_string(cameraNumber.load())}});
  return panodrv::FillTemplate(camera.c_str(), values);
}

int32_t CGrandeyeCamera::CgiRequest(const std::string& url, bool readAnswer) {
  char answer[kCgiAnswerCapacity];
  int32_t length = kCgiAnswerCapacity;
  int32_t headerLength = 0;
  panodrv::SocketHandle connection = panodrv::kInvalidSocket;
  const int result = panodrv::HttpRequest(url.c_str(), userName, password, answer, &length, &headerLength,
                                          &connection, panodrv::kHttpReadUntilComplete, readAnswer ? 1 : 0,
                                          kCgiTimeoutMs);
  panodrv::CloseSocket(connection);
  return result != 0 ? kResultSuccess : kResultCommunicationError;
}

int32_t CGrandeyeCamera::GoToPreset(int32_t preset) {
  // The host counts presets from 0, the camera from 1.
  // Counted in 64 bits: the host may hand any 32-bit number.
  const std::string url = CgiUrl(kGoToPresetUrl, {{"<PRESET>", std::to_string(int64_t{preset} + 1)}});
  return CgiRequest(url, false);
}

int32_t CGrandeyeCamera::SavePreset(int32_t preset) {
  const std::string url = CgiUrl(kSavePresetUrl, {{"<PRESET>", std::to_string(int64_t{preset} + 1)}});
  return CgiRequest(url, false);
}

int32_t CGrandeyeCamera::SetMountingType(int32_t type) {
  mountingType = type;
  // Only the panoramic view depends on how the camera hangs.
  if (streams[0].addInfo != kGeometryPanoramic) return kResultSuccess;
  const std::string url = CgiUrl(kSetParamUrl, {{"<CODE>", "mounttype"}, {"<VALUE>", type == 2 ? "0" : "1"}});
  return CgiRequest(url, true);
}

int32_t CGrandeyeCamera::SendZoom(int32_t speed) {
  const std::string url =
      CgiUrl(kZoomUrl, {{"<ZOOM>", std::to_string(ZoomStep(speed))}});
  return CgiRequest(url, false);
}

int32_t CGrandeyeCamera::SendPanTilt(int32_t pan, int32_t tilt) {
  const std::string url =
      CgiUrl(kPanTiltUrl, {{"<TILT>", TiltText(tilt)}, {"<PAN>", PanText(pan)}});
  return CgiRequest(url, false);
}

// The speeds only take effect through the worker, which repeats the matching request.
int32_t CGrandeyeCamera::SetPanTiltSpeed(int32_t pan, int32_t tilt) {
  panSpeed = pan;
  tiltSpeed = tilt;
  speedChanged.Notify();
  return kResultSuccess;
}

int32_t CGrandeyeCamera::Zoom(int32_t type, int32_t speed) {
  if (type == 6) zoomSpeed = speed;
  // The lowest speed has no 32-bit opposite: it becomes the highest.
  if (type == 7) zoomSpeed = speed == INT32_MIN ? INT32_MAX : -speed;
  speedChanged.Notify();
  return kResultSuccess;
}

int32_t CGrandeyeCamera::Stop() {
  panSpeed = 0;
  tiltSpeed = 0;
  zoomSpeed = 0;
  speedChanged.Notify();
  return kResultSuccess;
}

void CGrandeyeCamera::PtzSpeedLoop() {
  const auto stopped = [this] { return !ptzRunning.load(); };
  const auto speedOrStop = [this] { return !ptzRunning.load() || panSpeed != 0 || tiltSpeed != 0 || zoomSpeed != 0; };
  for (;;) {
    while (ptzRunning.load()) {
      // With every speed at 0 a pass would send nothing: sleep until a speed is set. From there
      // on the passes go as always, a request every 100 ms while the camera streams.
      speedChanged.Wait(speedOrStop);
      if (!ptzRunning.load()) break;
      std::chrono::milliseconds pause = kPtzIdle;
      if (IsCamConnected()) {
        const int32_t pan = panSpeed;
        const int32_t tilt = tiltSpeed;
        const int32_t zoom = zoomSpeed;
        // Pan and tilt win over zoom; the results do not matter, the next pass repeats anyway.
        if (pan != 0 || tilt != 0) {
          SendPanTilt(pan, tilt);
        } else if (zoom != 0) {
          SendZoom(zoom);
        }
        pause = kPtzRepeat;
      }
      speedChanged.WaitFor(pause, stopped);
    }
    // The worker ends only if no Connect has set the flag again meanwhile: Connect sets it, and
    // finds the worker alive, under the same lock.
    std::lock_guard<std::mutex> lock(ptzMutex);
    if (!ptzRunning.load()) {
      ptzAlive = false;
      return;
    }
  }
}

int32_t CGrandeyeCamera::Connect(uint32_t index) {
  const int32_t result = CNetworkCamera::Connect(index);
  if (result != kResultSuccess && result != kProtocolConnected) return result;

  // One worker serves every stream: a Connect while it runs keeps it.
  std::lock_guard<std::mutex> joinLock(ptzJoinMutex);
  std::shared_ptr<boost::thread> ended;
  {
    std::lock_guard<std::mutex> lock(ptzMutex);
    ptzRunning = true;
    if (ptzAlive) return result;
    ended = std::move(ptzWorker);
    ptzAlive = true;
  }
  if (ended && ended->joinable()) ended->join();  // it has left its loop already
  try {
    auto worker =
        std::make_shared<boost::thread>(panodrv::StartPluginThread(kPtzStackBytes, [this] { PtzSpeedLoop(); }));
    std::lock_guard<std::mutex> lock(ptzMutex);
    ptzWorker = std::move(worker);
  } catch (const boost::thread_resource_error&) {
    {
      std::lock_guard<std::mutex> lock(ptzMutex);
      ptzAlive = false;
    }
    // No worker to be had: a stream that cannot be steered is no connection, so the one just
    // connected is disconnected again, and the caller hears "Internal Error".
    CNetworkCamera::Disconnect(index);
    return kResultInternalError;
  }
  return result;
}

void CGrandeyeCamera::StopPtzWorker() {
  std::lock_guard<std::mutex> joinLock(ptzJoinMutex);
  std::shared_ptr<boost::thread> worker;
  {
    std::lock_guard<std::mutex> lock(ptzMutex);
    ptzRunning = false;
    worker = ptzWorker;
  }
  speedChanged.Notify();
  if (!worker) return;
  try {
    panodrv::JoinUnlessSelf(*worker);
  } catch (...) {
  }
}

bool CGrandeyeCamera::PtzWorkerAlive() {
  std::lock_guard<std::mutex> lock(ptzMutex);
  return ptzAlive;
}

void CGrandeyeCamera::SetToDisconnect(uint32_t index) {
  {
    std::lock_guard<std::mutex> lock(ptzMutex);
    ptzRunning = false;
  }
  speedChanged.Notify();
  CNetworkCamera::SetToDisconnect(index);
}

int32_t CGrandeyeCamera::Disconnect(uint32_t index) {
  SetToDisconnect(index);
  StopPtzWorker();
  const int32_t result = CNetworkCamera::Disconnect(index);
  // With the last stream the polling thread has ended: its kept motion connection goes too.
  if (motionThread.load() == nullptr) panodrv::CloseSocket(motionSocket);
  return result;
}

int32_t CGrandeyeCamera::PollMotionData() {
  char answer[kMotionAnswerCapacity];
  int32_t length = kMotionAnswerCapacity;
  int32_t headerLength = 0;
  // The first call opens the connection and asks; later ones read what the camera pushes on it.
  const std::string url = CgiUrl(kMotionDataUrl, {});
  const int result = panodrv::HttpRequest(url.c_str(), userName, password, answer, &length, &headerLength,
                                          &motionSocket, panodrv::kHttpReadOnceKeepOpen, 1, kCgiTimeoutMs);
  if (result == 0) {
    panodrv::CloseSocket(motionSocket);
    return kResultCommunicationError;
  }
  if (length <= 0) {
    panodrv::CloseSocket(motionSocket);
    return kResultSuccess;
  }
  const int32_t skip = headerLength > 0 && headerLength <= length ? headerLength : 0;
  const char* text = answer + skip;  // the client ends the data with a zero byte
  if (std::strstr(text, "alarm=1") != nullptr) {
    SetAlarmState(0, 1, 0, 0, 0);
    SetMotionLevel(100);
  } else if (std::strstr(text, "alarm=0") != nullptr) {
    SetAlarmState(0, 0, 0, 0, 0);
    SetMotionLevel(0);
  }
  return kResultSuccess;
}

int32_t CGrandeyeCamera::RegisterMotionAreas() {
  // The camera has one motion area: alarm 0.
  RegisterAlarmInput(0, "Motion area 0", 0, 0);
  return kResultSuccess;
}

int32_t CGrandeyeCamera::UpdateData() {
  // Runs on the thread that resolves the address, right after it changed.
  {
    std::lock_guard<std::mutex> lock(cgiAddressMutex);
    if (cgiAddress != ipText) cgiAddress = ipText;
  }
  const StreamRecord& stream = streams[0];
  const bool unchanged = stream == committedStreams[0] && videoChannel == committedVideoChannel &&
                         static_cast<int32_t>(static_cast<uint16_t>(audioChannel)) == committedAudioChannel &&
                         !addressChanged;
  const bool webBased = stream.protocol == kWebBased;
  const bool motionJpeg = stream.protocol == kMotionJpeg;
  if (!unchanged && stream.codec == kCodecJpeg && (webBased || motionJpeg)) {
    const int32_t number = CameraNumberFor(stream.addInfo, stream.width, videoChannel);
    const std::string url =
        panodrv::FillTemplate(webBased ? kSnapshotUrl : kVideoUrl,
                              {{"<IP>", ipText}, {"<CAMERA>", std::to_string(number)}});
    // Both transports are carried by the "Web based" protocol: repeated snapshots delivered as
    // video frames, or the multipart stream handed over frame by frame.
    std::shared_ptr<INC_CommProtocol> protocol =
        webBased ? CreateProtocolWrap(ipAddress, 0, kWebBased, userName, password, url.c_str(), stream.port, 1,
                                      nullptr, 0, nullptr)
                 : CreateProtocolWrap(ipAddress, 0, kWebBased, userName, password, url.c_str(), stream.port, 0,
                                      &CNetworkCamera::OnStreamData, 0, this);
    SetConnection(0, std::move(protocol));
    cameraNumber = number;
  }
  return CNetworkCamera::UpdateData();
}
