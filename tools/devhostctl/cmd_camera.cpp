// devhostctl camera: creates one camera through the manager, streams its stream 0 and shows a
// live count of frames and bytes, prints alarm and metadata events as they come, sends a preset
// and a short pan, and quits the camera cleanly after the given time. The password is never
// printed; it may come from DEVHOSTCTL_PASSWORD instead of the command line.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "commands.h"
#include "options.h"
#include "common/result_codes.h"
#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"

namespace devhostctl {

namespace {

struct Options {
  std::string folder;
  std::string vendor = "Grandeye";
  std::string model = "Halocam";
  std::string host;
  unsigned port = 80;
  std::string user;
  std::string password;
  bool passwordGiven = false;
  std::string transport = "Motion Jpeg";
  std::string resolution = "640x480";
  int preset = 0;
  double seconds = 10.0;
};

std::atomic<bool> interrupted{false};
extern "C" void onInterrupt(int) { interrupted = true; }

std::string parseOptions(const Args& args, Options& options) {
  std::string address;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string value;
    std::string error;
    if (takeOption(args, i, "--vendor", options.vendor, error) || takeOption(args, i, "--model", options.model, error) ||
        takeOption(args, i, "--address", address, error) || takeOption(args, i, "--user", options.user, error) ||
        takeOption(args, i, "--folder", options.folder, error) ||
        takeOption(args, i, "--transport", options.transport, error) ||
        takeOption(args, i, "--resolution", options.resolution, error)) {
      if (!error.empty()) return error;
      continue;
    }
    if (takeOption(args, i, "--password", options.password, error)) {
      if (!error.empty()) return error;
      options.passwordGiven = true;
      continue;
    }
    if (takeOption(args, i, "--seconds", value, error)) {
      if (!error.empty()) return error;
      if (!parseNumber(value, 0.1, 86400.0, options.seconds)) return "--seconds wants a number from 0.1 to 86400";
      continue;
    }
    if (takeOption(args, i, "--preset", value, error)) {
      double preset = 0;
      if (!error.empty()) return error;
      if (!parseNumber(value, 0, 255, preset)) return "--preset wants a number from 0 to 255";
      options.preset = static_cast<int>(preset);
      continue;
    }
    return "unknown option '" + args[i] + "'";
  }
  if (address.empty()) return "--address HOST[:PORT] is required";
  bool hasPort = false;
  const std::string addressError = splitAddress(address, options.host, options.port, hasPort);
  if (!addressError.empty()) return addressError;
  options.password = loginPassword(options.passwordGiven, options.password);
  if (options.folder.empty()) options.folder = defaultPluginFolder();
  return "";
}

std::string resultName(int32_t code) {
  const char* text = resultText(code);
  return std::to_string(code) + (text != nullptr ? std::string(" (") + text + ")" : std::string());
}

// Everything the camera's callbacks feed; they run on the plugin's threads.
class Session {
 public:
  explicit Session(bool liveLine) : liveLine_(liveLine) {}

  // A line of its own, above the live counter.
  void event(const std::string& text) {
    std::lock_guard<std::mutex> lock(printMutex_);
    if (liveLine_) std::fputs("\r\033[K", stdout);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }

  void counter(double elapsed) {
    std::lock_guard<std::mutex> lock(printMutex_);
    const unsigned long long count = frames_.load();
    const unsigned long long total = bytes_.load();
    if (liveLine_) {
      std::printf("\r\033[Kframes %llu  bytes %llu  %.1f fps", count, total, elapsed > 0 ? count / elapsed : 0.0);
    } else {
      std::printf("frames %llu bytes %llu\n", count, total);
    }
    std::fflush(stdout);
  }

  void endLiveLine() {
    std::lock_guard<std::mutex> lock(printMutex_);
    if (liveLine_) std::fputs("\n", stdout);
  }

  bool live() const { return liveLine_; }
  unsigned long long frames() const { return frames_.load(); }
  unsigned long long bytes() const { return bytes_.load(); }

  static int32_t DH_STDCALL onVideo(CameraContext, const uint8_t*, int32_t length, int32_t, uint32_t, uint32_t,
                                    const VideoFrameInfo* info, int32_t, void* user) {
    Session* self = static_cast<Session*>(user);
    if (self->frames_.fetch_add(1) == 0 && info != nullptr) {
      self->event("first frame: codec " + std::to_string(info->codec) + ", key frame " +
                  std::to_string(info->keyFrame) + ", " + std::to_string(info->width) + "x" +
                  std::to_string(info->height));
    }
    if (length > 0) self->bytes_ += static_cast<unsigned long long>(length);
    return 1;
  }

  static int32_t DH_STDCALL onAlarmDescription(CameraContext, uint32_t alarm, int32_t announced, const char* name,
                                               int32_t state, int32_t type, void* user) {
    static_cast<Session*>(user)->event(std::string(announced ? "alarm input announced: " : "alarm input removed: ") +
                                       std::to_string(alarm) + " \"" + (name != nullptr ? name : "") +
                                       "\" state " + std::to_string(state) + " type " + std::to_string(type));
    return 1;
  }

  static int32_t DH_STDCALL onAlarmState(CameraContext, int32_t state, uint32_t alarm, int32_t type, int32_t,
                                         int32_t, int32_t, void* user) {
    static_cast<Session*>(user)->event("alarm " + std::to_string(alarm) + " state " + std::to_string(state) +
                                       " (type " + std::to_string(type) + ")");
    return 1;
  }

  static int32_t DH_STDCALL onMetadata(CameraContext, const char* xml, int32_t length, uint32_t, uint32_t, int32_t,
                                       int32_t kind, void* user) {
    static_cast<Session*>(user)->event(std::string("metadata ") + (kind == 0 ? "configuration" : "data") +
                                       " document, " + std::to_string(length + 1) + " bytes" +
                                       (xml != nullptr && length > 0 ? "" : " (empty)"));
    return 1;
  }

 private:
  const bool liveLine_;
  std::mutex printMutex_;
  std::atomic<unsigned long long> frames_{0};
  std::atomic<unsigned long long> bytes_{0};
};

// Runs the session's steps on an existing camera; answers the exit status.
int drive(INetworkCamera* camera, const Options& options, Session& session) {
  using Clock = std::chrono::steady_clock;
  camera->SetVideoClbk(&Session::onVideo, &session);
  camera->SetAlarmClbk(&Session::onAlarmDescription, &Session::onAlarmState, &session);
  camera->SetMetaDataClbk(&Session::onMetadata, &session);
  camera->SetProtocol(options.transport.c_str(), 0);
  camera->SetCodec("JPEG", 0);
  camera->SetResolution(options.resolution.c_str(), 0);
  camera->SetAddInfo(1, 0);  // Normal geometry
  camera->SetVideoChannel(0, 0);
  camera->SetVideoPort(options.port, 0);
  camera->SetCapabilities(0, 1, 0, 0);  // motion level metadata
  camera->SetMotionEnabled(1);
  const int32_t updated = camera->UpdateData();
  if (updated != 0) session.event("UpdateData: " + resultName(updated));

  const int32_t connected = camera->Connect(0);
  session.event("Connect(0): " + resultName(connected));
  if (connected != 0 && connected != 20) return 1;

  const Clock::time_point start = Clock::now();
  const auto limit = std::chrono::duration<double>(options.seconds);
  const auto presetAt = limit * 0.2;
  const auto panAt = limit * 0.4;
  const auto stopAt = limit * 0.6;
  bool presetSent = false, panSent = false, stopSent = false;
  Clock::time_point lastCounter = start;
  while (!interrupted) {
    const auto elapsed = Clock::now() - start;
    if (elapsed >= limit) break;
    if (!presetSent && elapsed >= presetAt) {
      presetSent = true;
      session.event("GoToPreset(" + std::to_string(options.preset) + "): " +
                    resultName(camera->GoToPreset(options.preset)));
    }
    if (!panSent && elapsed >= panAt) {
      panSent = true;
      // A pan-tilt move comes in two calls: pan right at full speed, no tilt.
      const int32_t first = camera->Move(3, 100);
      const int32_t second = camera->Move(4, 0);
      session.event("pan right: " + resultName(first) + ", " + resultName(second));
    }
    if (panSent && !stopSent && elapsed >= stopAt) {
      stopSent = true;
      session.event("Stop: " + resultName(camera->Stop()));
    }
    // The live line redraws four times a second; a log gets one line a second.
    if (Clock::now() - lastCounter >= std::chrono::milliseconds(session.live() ? 250 : 1000)) {
      lastCounter = Clock::now();
      session.counter(std::chrono::duration<double>(elapsed).count());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (panSent && !stopSent) camera->Stop();
  session.counter(std::chrono::duration<double>(Clock::now() - start).count());
  session.endLiveLine();
  session.event("Disconnect(0): " + resultName(camera->Disconnect(0)));
  return 0;
}

}  // namespace

int cmdCamera(const Args& args) {
  Options options;
  const std::string error = parseOptions(args, options);
  if (!error.empty()) return fail("camera: " + error);

  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  Session session(isatty(STDOUT_FILENO) != 0);
  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  manager->loadAllPlugin(options.folder.c_str(), kLoadCameraPlugins | kLoadProtocolPlugins);
  INetworkCamera* camera =
      manager->NDeviceCreate(1, options.vendor.c_str(), options.model.c_str(), options.user.c_str(),
                             options.password.c_str(), static_cast<unsigned short>(options.port), options.host.c_str());
  if (camera == nullptr) {
    DevHost::PluginMan::free_instance();
    return fail("camera: no camera model '" + options.vendor + "' / '" + options.model + "' in " + options.folder);
  }
  session.event("camera " + options.vendor + " " + options.model + " at " + options.host + ":" +
                std::to_string(options.port) + ", user '" + options.user + "', " + options.transport);

  int status = drive(camera, options, session);
  camera->Quit();
  delete camera;
  DevHost::PluginMan::free_instance();

  std::printf("streamed %llu frames, %llu bytes\n", session.frames(), session.bytes());
  if (status == 0 && session.frames() == 0) {
    std::fprintf(stderr, "devhostctl: camera: no frame arrived\n");
    status = 1;
  }
  return status;
}

}  // namespace devhostctl
