#pragma once
// CNetworkCamera: the base of every camera object of this plugin. One object stands for one camera:
// its address and credentials, four stream slots, the protocol objects that carry the streams,
// the host's callback registrations, pan-tilt-zoom state, the alarm and aux tables, the polling
// thread and the metadata writer. Every flat entry point calls one virtual operation; the camera
// classes override what their camera does differently.
//
// For camera classes:
// - Put protocol objects into connections with SetConnection and read them with GetConnection:
//   host threads read them without deviceMutex while UpdateData may replace them.
// - A class destructor calls EndMotionThread() first: the polling thread calls virtual operations
//   and must have ended before the class's own part goes.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/camera_abi.h"
#include "common/media_records.h"
#include "panodrv/callback_registration.h"
#include "panodrv/comm_protocol.h"
#include "panodrv/wake_signal.h"

class CNCMotionThread;
namespace moxel_mtd {
class MetadataWriter;
struct MotionBox;
}
namespace panodrv {
class PollClock;
PollClock& systemPollClock();
}

// Settings of one stream index, as the host sets them.
struct StreamRecord {
  uint16_t width = 0;   // picture width, or a resolution code (see SetResolution)
  uint16_t height = 0;  // picture height, or the same code
  std::string protocol;
  int32_t codec = 0;
  int32_t addInfo = 1;
  uint16_t port = 0;

  bool operator==(const StreamRecord& other) const {
    return width == other.width && height == other.height && protocol == other.protocol && codec == other.codec &&
           addInfo == other.addInfo && port == other.port;
  }
  bool operator!=(const StreamRecord& other) const { return !(*this == other); }
};

// One announced alarm input.
struct AlarmEntry {
  std::string name;
  uint8_t state = 0;
  int32_t type = 0;  // 0 motion area, 2 physical input; others as a protocol object gives them
  int32_t level = 0;
  uint64_t refreshed = 0;  // FILETIME of the last AddAlarm
};

// One announced aux point.
struct AuxEntry {
  std::string name;
  uint8_t state = 0;
  uint64_t refreshed = 0;
};

// The six values of the import registration; stored, never read.
struct ImportRegistration {
  CameraWord value1 = 0;
  CameraWord value2 = 0;
  CameraWord value3 = 0;
  ImportCallbackFn fn = nullptr;
  void* user = nullptr;
  void* context = nullptr;
};

struct ErrorLogRegistration {
  ErrorLogCallbackFn fn = nullptr;
  void* user = nullptr;
};

using VideoRegistration = panodrv::Registration<VideoCallbackFn>;
using AudioRegistration = panodrv::Registration<AudioCallbackFn>;
using DisconnectRegistration = panodrv::Registration<DisconnectCallbackFn>;
using DomeDataRegistration = panodrv::Registration<DomeDataCallbackFn>;
using AlarmRegistration = panodrv::DualRegistration<AlarmDescriptionCallbackFn, AlarmStateCallbackFn>;
using AuxRegistration = panodrv::DualRegistration<AuxDescriptionCallbackFn, AuxStateCallbackFn>;
using MetaDataRegistration = panodrv::Registration<MetadataCallbackFn>;
using ConfigChangedRegistration = panodrv::Registration<ConfigChangedCallbackFn>;
using FwUploadRegistration = panodrv::Registration<FwUploadCallbackFn>;

class CNetworkCamera {
 public:
  static constexpr uint32_t kStreamCount = 4;

  CNetworkCamera(int32_t deviceId, const char* userName, const char* password, uint16_t sigPort, const char* hostName);
  CNetworkCamera(const CNetworkCamera&) = delete;
  CNetworkCamera& operator=(const CNetworkCamera&) = delete;

  // Virtual operations, in slot order.
  virtual int32_t PollInputs();                                                    // 0
  virtual int32_t PollMotionData();                                                // 1
  virtual int32_t IsKeyFrame(const uint8_t* data, int32_t length, int32_t codec);  // 2
  virtual int32_t OnFirstStreamConnected();                                        // 3
  virtual bool ReadConfiguration(std::string& text);                               // 4
  virtual ~CNetworkCamera();                                                       // 5
  virtual int32_t GetDeviceInformation(char* vendor, char* model, char* firmware, char* mac,
                                       char* record);                                  // 6
  virtual void SetVideoClbk(VideoCallbackFn fn, void* user, void* context);            // 7
  virtual void SetAudioClbk(AudioCallbackFn fn, void* user, void* context);            // 8
  virtual void SetDisconnectClbk(DisconnectCallbackFn fn, void* user, void* context);  // 9
  virtual void SetDomeDataClbk(DomeDataCallbackFn fn, void* user, void* context);      // 10
  virtual void SetAlarmClbk(AlarmDescriptionCallbackFn descriptionFn, AlarmStateCallbackFn stateFn, void* user,
                            void* context);  // 11
  virtual void SetAuxClbk(AuxDescriptionCallbackFn descriptionFn, AuxStateCallbackFn stateFn, void* user,
                          void* context);                                                    // 12
  virtual void SetMetaDataClbk(MetadataCallbackFn fn, void* user, void* context);            // 13
  virtual void SetConfigChangedClbk(ConfigChangedCallbackFn fn, void* user, void* context);  // 14
  virtual void SetFwUploadClbk(FwUploadCallbackFn fn, void* user, void* context);            // 15
  virtual int32_t DeviceConnect();                                                           // 16
  virtual int32_t DeviceSetToDisconnect();                                                   // 17
  virtual int32_t DeviceDisconnect();                                                        // 18
  virtual int32_t Connect(uint32_t index);                                                   // 19
  virtual void SetToDisconnect(uint32_t index);                                              // 20
  virtual int32_t Disconnect(uint32_t index);                                                // 21
  virtual int32_t ForceKeyFrame(uint32_t index);                                             // 22
  virtual int32_t IsConnected(uint32_t index);                                               // 23
  virtual bool IsCamConnected();                                                             // 24
  virtual void Quit();                                                                       // 25
  virtual int32_t SetCodec(int32_t codec, uint32_t index);                                   // 26
  virtual int32_t SetResolution(const char* text, uint32_t index);                           // 27
  virtual int32_t SetProtocol(const char* text, uint32_t index);                             // 28
  virtual int32_t SetUrl(const char* url, uint32_t index);                                   // 29
  virtual int32_t SetVideoChannel(int16_t channel, uint32_t index);                          // 30
  virtual int32_t SetAudioChannel(const char* text);                                         // 31
  virtual int32_t SetAddInfo(int32_t value, uint32_t index);                                 // 32
  virtual int32_t SetMountingType(int32_t type);                                             // 33
  virtual void SetErrorLogClbk(ErrorLogCallbackFn fn, void* user);                           // 34
  virtual int32_t UpdateData();                                                              // 35
  virtual int32_t RegisterMotionAreas();                                                     // 36
  virtual void SetMotionEnabled(int32_t on);                                                 // 37
  virtual int32_t SendMsg(int32_t a, int32_t b);                                             // 38
  virtual int32_t Stop();                                                                    // 39
  virtual int32_t Move(int32_t direction, uint32_t speed);                                   // 40
  virtual int32_t SetPanTiltSpeed(int32_t pan, int32_t tilt);                                // 41
  virtual int32_t Zoom(int32_t type, int32_t speed);                                         // 42
  virtual int32_t SetAutoIris(int32_t on);                                                   // 43
  virtual int32_t IncIris(int32_t type, int32_t step);                                       // 44
  virtual int32_t SetAutoFocus(int32_t on);                                                  // 45
  virtual int32_t IncFocus(int32_t type, int32_t step);                                      // 46
  virtual int32_t SavePreset(int32_t preset);                                                // 47
  virtual int32_t GoToPreset(int32_t preset);                                                // 48
  virtual int32_t SetDomeAuxState(CameraWord a, CameraWord b);                               // 49
  virtual int32_t SetWiperState(CameraWord a);                                               // 50
  virtual int32_t SetWashDome(CameraWord a);                                                 // 51
  virtual int32_t SendOSDCommand(CameraWord a);                                              // 52
  virtual int32_t SetThermalDome(CameraWord a);                                              // 53
  virtual int32_t ScrollThermalDome();                                                       // 54
  virtual uint16_t GetVideoPort(uint32_t index);                                             // 55
  virtual void SetVideoPort(uint16_t port, uint32_t index);                                  // 56
  virtual void SetCapabilities(int32_t a, uint64_t mask, int32_t b);                         // 57
  virtual void SetIOEnabled(int32_t on);                                                     // 58
  virtual int32_t SetAuxValue(CameraWord a, CameraWord b);                                   // 59
  virtual int32_t GetConfigInfo(CameraWord a, CameraWord b, CameraWord c);                   // 60
  virtual int32_t RegisterInputs();                                                          // 61
  virtual int32_t SendTalk(CameraWord a, CameraWord b, CameraWord c);                        // 62
  virtual int32_t TalkTurnOnOff(CameraWord a, CameraWord b, CameraWord c);                   // 63
  virtual int32_t PtzTour(CameraWord a, CameraWord b, CameraWord c);                         // 64
  virtual int32_t HandleMetadata(const uint8_t* data, int32_t length, uint32_t timeLow, uint32_t timeHigh, int32_t a5,
                                 int32_t kind);                                // 65
  virtual int32_t SET_DeviceBlob(CameraWord a, CameraWord b);                  // 66
  virtual int32_t SET_ChannelBlob(CameraWord a, CameraWord b);                 // 67
  virtual int32_t SET_EncoderBlob(CameraWord a, CameraWord b, CameraWord c);   // 68
  virtual int32_t SET_ProtocolBlob(CameraWord a, CameraWord b, CameraWord c);  // 69
  virtual void DisconnectAll();                                                // 70
  virtual int32_t GetConfiguration(CameraWord a, CameraWord b, CameraWord c, CameraWord d, CameraWord e,
                                   CameraWord f);                 // 71
  virtual int32_t SendConfiguration(CameraWord a, CameraWord b);  // 72
  virtual int32_t FirmwareUpgrade(const uint8_t* data, int32_t length, int32_t total, int32_t last,
                                  int32_t more);  // 73
  virtual int64_t GetCameraClock();               // 74
  virtual int32_t BeginImportTransfer(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                                      CameraWord a6, CameraWord a7, CameraWord a8, CameraWord a9,
                                      CameraWord a10);  // 75
  virtual int32_t ContinueImportTransfer(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5,
                                         CameraWord a6, CameraWord a7, CameraWord a8, CameraWord a9);  // 76
  virtual void SetImportClbk(CameraWord value1, CameraWord value2, CameraWord value3, ImportCallbackFn fn, void* user,
                             void* context);  // 77
  virtual int32_t StartImport(CameraWord a1, CameraWord a2, CameraWord a3, CameraWord a4, CameraWord a5, CameraWord a6,
                              CameraWord a7, CameraWord a8);                 // 78
  virtual int32_t SetImportBandwidth(int32_t importId, int32_t kbps);        // 79
  virtual int32_t AbortImport(int32_t importId);                             // 80
  virtual int32_t ImportCamRemoteRecording(CameraWord a, CameraWord value);  // 81

  // Resolves hostName into ipAddress and ipText; true when the dotted text changed.
  bool ResolveAddress();

  // Stores the protocol object of a stream index. Unlocked readers (SetToDisconnect, ForceKeyFrame,
  // IsConnected, SendMsg) take their own reference, so an object replaced here stays alive until
  // their call into it returns.
  void SetConnection(uint32_t index, std::shared_ptr<INC_CommProtocol> protocol);
  std::shared_ptr<INC_CommProtocol> GetConnection(uint32_t index) const;

  // Alarm and aux tables, fed by protocol objects and by the camera classes' polls.
  void AddAlarm(uint32_t id, const char* name, int32_t type, int32_t state);
  void RemoveAlarm(uint32_t id);
  void SetAlarmState(uint32_t id, int32_t state, int32_t a3, int32_t a4, int32_t a5);
  void AddAux(uint32_t id, const char* name, int32_t state);
  void RemoveAux(uint32_t id);
  void SetAuxState(uint32_t id, int32_t state);

  // A new metadata writer for (width, height) and its configuration document to the host.
  void StartMetadata(int32_t width, int32_t height);

  // Polling support used by the camera classes and the polling thread.
  // Announces input `index` of `type` as an alarm: motion areas (types 0 and 1) keep their index
  // (index + 100 above 8), every other type is index + 8.
  void RegisterAlarmInput(uint32_t index, const char* name, int32_t type, int32_t state);
  // Wakes a polling thread that waits for work, to look again. SetMotionEnabled, SetIOEnabled,
  // AddAlarm and AddAux call it; whoever writes motionEnabled, ioEnabled, purgeStaleAlarms or
  // purgeStaleAux directly while the thread runs calls it after the write.
  void NotifyPollingWork() { pollingWork.Notify(); }
  // Withdraw every entry last refreshed before `cutoff` (a file time).
  void PurgeAlarms(uint64_t cutoff);
  void PurgeAux(uint64_t cutoff);
  // Motion metadata: the level of motion area 0, the current boxes, and the data and configuration
  // documents to the host.
  void SetMotionLevel(int32_t level, int32_t ignored = 0);
  void UpdateMotionBoxes(const std::vector<moxel_mtd::MotionBox>& boxes, int32_t level);
  void SendMotionMetadata(int32_t level);
  int32_t SetMotionBoxesEnabled(bool on);

  // Callbacks handed to protocol objects. The camera comes back as the user value.
  static int32_t DH_STDCALL OnStreamData(const uint8_t* data, int32_t length, int32_t streamIndex, int32_t isMetadata,
                                         void* camera, int32_t codec);
  static int32_t DH_STDCALL OnProtocolVideo(const uint8_t* data, int32_t length, int32_t a3, uint32_t timeLow,
                                            uint32_t timeHigh, int32_t a6, VideoFrameInfo* info, int32_t streamIndex,
                                            void* camera);
  static int32_t DH_STDCALL OnProtocolAudio(const uint8_t* data, int32_t length, int32_t a3, int32_t a4, int32_t a5,
                                            int32_t audioType, int32_t value, int32_t flag, const uint8_t* extraData,
                                            int32_t extraLength, void* camera);
  static int32_t DH_STDCALL OnProtocolAlarm(int32_t id, int32_t add, const char* name, int32_t state, int32_t type,
                                            void* camera);
  static int32_t DH_STDCALL OnProtocolAlarmState(int32_t state, int32_t id, int32_t a3, int32_t a4, int32_t a5,
                                                 void* camera);
  static int32_t DH_STDCALL OnProtocolAlive(intptr_t value);
  static int32_t DH_STDCALL OnProtocolAux(int32_t id, int32_t add, const char* name, int32_t state, void* camera);
  static int32_t DH_STDCALL OnProtocolAuxState(int32_t state, int32_t id, void* camera);
  static int32_t DH_STDCALL OnProtocolDomeData(intptr_t value, void* camera);
  static int32_t DH_STDCALL OnProtocolMetadata(const uint8_t* data, int32_t length, uint32_t timeLow, uint32_t timeHigh,
                                               int32_t a5, int32_t a6, void* camera);
  static int32_t DH_STDCALL OnProtocolConfigChanged(void* camera, const char* value);

  // Fields, in declaration order. Settings are plain values written by the host's calls; the few
  // read by delivering threads are touched there with relaxed atomic accesses.
  std::shared_ptr<moxel_mtd::MetadataWriter> metadataWriter;
  std::mutex deviceMutex;
  int32_t deviceId = 0;
  uint32_t ipAddress = 0;  // network byte order
  std::string ipText;
  std::string hostName;
  bool addressChanged = false;
  char userName[257] = {};
  char password[257] = {};
  std::vector<std::string> streamUrls;
  uint16_t sigPort = 0;
  int16_t videoChannel = 0;
  int32_t mountingType = 1;
  int16_t audioChannel = -1;
  int16_t committedVideoChannel = -1;
  int32_t committedMountingType = 1;
  int32_t committedAudioChannel = -1;
  std::atomic<int32_t> quitting{0};
  std::vector<StreamRecord> streams;
  std::vector<StreamRecord> committedStreams;
  uint32_t connectedMask = 0;
  // Pan-tilt-zoom state. Host threads may move and stop one camera at once while the Halocam PTZ
  // worker reads the speeds: each value is atomic. Which two calls of two threads' two-call moves
  // pair up is the hosts' affair, as the move protocol has it.
  std::atomic<int32_t> movePending{0};
  std::atomic<int32_t> panSpeed{0};
  std::atomic<int32_t> tiltSpeed{0};
  std::atomic<int32_t> zoomSpeed{0};
  // Notified after every change of a speed: the Halocam's PTZ worker sleeps on it while all are 0.
  panodrv::WakeSignal speedChanged;
  int32_t autoIris = 1;
  int32_t iris = 0;
  int32_t autoFocus = 1;
  int32_t focus = 0;
  int32_t speedScale[4] = {100, 100, 100, 100};  // left, right, up, down
  bool motionThreadAllowed = true;
  // Owned. Read by the polling thread itself, so it changes only while that thread is not running.
  std::atomic<CNCMotionThread*> motionThread{nullptr};
  // Moved by every change that may give an idle polling thread work (polling switched on, an alarm
  // or aux entry added, a stop requested); that thread waits on it while it has none. It belongs to
  // the camera, which outlives its polling thread, so a host thread may notify it while Disconnect
  // on another thread destroys the thread object.
  panodrv::ChangeCounter pollingWork;
  std::string metadataText;
  std::mutex alarmMutex;
  std::map<uint32_t, AlarmEntry> alarmEntries;
  bool purgeStaleAlarms = true;  // set at run time: then NotifyPollingWork
  uint64_t capabilityMask = 0;
  int32_t metadataWidth = 100;
  int32_t metadataHeight = 100;
  bool motionBoxesEnabled = false;
  std::mutex auxMutex;
  std::map<uint32_t, AuxEntry> auxEntries;
  bool purgeStaleAux = true;  // set at run time: then NotifyPollingWork
  int32_t motionEnabled = 0;  // SetMotionEnabled; written directly: then NotifyPollingWork
  int32_t ioEnabled = 0;      // SetIOEnabled; likewise
  panodrv::Published<VideoRegistration> videoClbk;
  panodrv::Published<AudioRegistration> audioClbk;
  panodrv::Published<DisconnectRegistration> disconnectClbk;
  panodrv::Published<DomeDataRegistration> domeDataClbk;
  panodrv::Published<AlarmRegistration> alarmClbk;
  panodrv::Published<AuxRegistration> auxClbk;
  std::mutex metadataMutex;
  panodrv::Published<MetaDataRegistration> metaDataClbk;
  panodrv::Published<ConfigChangedRegistration> configChangedClbk;
  panodrv::Published<FwUploadRegistration> fwUploadClbk;
  ErrorLogRegistration errorLogClbk;
  uint64_t lastSlowPoll = 0;
  std::vector<std::shared_ptr<INC_CommProtocol>> connections;
  std::string vendorName;
  std::string modelName;
  std::string firmwareVersion;
  std::string macAddress;
  std::string deviceRecord;
  ImportRegistration importClbk;
  bool importEnabled = false;
  // Time source of the polling thread and the alarm and aux tables; set before the first Connect.
  panodrv::PollClock* pollClock = &panodrv::systemPollClock();

 protected:
  // Stops a polling thread that still runs and waits for it; a no-op without one.
  void EndMotionThread();
};
