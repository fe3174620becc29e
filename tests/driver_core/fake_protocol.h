/*
 * Stands in for the object a protocol plugin would supply: the camera under test calls it through
 * INC_CommProtocol, and the test reads or presets its public fields. Setters that keep a callback
 * store it for the test to call later, while Connect, Disconnect and SendMsg return result fields
 * the test may change. When a journal is given, connecting, disconnecting, sending and destruction
 * append "name:event" entries, so the order of calls can be checked afterwards.
 */
#pragma once
// A protocol object that records what the camera asks of it and keeps the callbacks the camera
// handed over, so a test can deliver through them as a protocol plugin's thread would.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "panodrv/network_camera.h"

class FakeProtocol : public INC_CommProtocol {
 public:
  // The journal is borrowed, not owned. It must outlive this object, because the destructor still
  // writes to it.
  explicit FakeProtocol(int32_t connectResult = 0, std::vector<std::string>* journal = nullptr,
                        std::string name = "fake")
      : connectResult(connectResult), journal(journal), name(std::move(name)) {}
  // The "quit" entry marks destruction, the moment the last owner lets go. Quit() itself leaves no
  // entry.
  ~FakeProtocol() override { note("quit"); }

  const char* GetName() override { return name.c_str(); }
  uint32_t GetIP() override { return 0; }
  int32_t GetPort() override { return 0; }
  const char* GetUser() override { return ""; }
  int32_t Connect() override {
    note("connect");
    // Both 0 and 20 count as connected. Any other result leaves the flag as it was, so a failed
    // second Connect does not clear an earlier success.
    if (connectResult == 0 || connectResult == 20) connected = 1;
    return connectResult;
  }
  // Only leaves a note. IsConnected keeps its answer until Disconnect clears the flag.
  int32_t SetToDisconnect() override {
    note("setToDisconnect");
    return 0;
  }
  int32_t Disconnect() override {
    note("disconnect");
    // Cleared whatever disconnectResult says, so a test can report a failed disconnect and still
    // see the connection gone.
    connected = 0;
    return disconnectResult;
  }
  int32_t ForceKeyFrame() override { return forceKeyFrameResult; }
  int32_t Quit() override { return 0; }
  int32_t IsKeyFrame(const uint8_t*, int32_t, int32_t) override { return 0; }
  int32_t SetVideoClbk(ProtocolVideoCallback callback, void* user) override {
    video = callback;
    videoUser = user;
    return 0;
  }
  int32_t SetAudioClbk(ProtocolAudioCallback callback, void* user) override {
    audio = callback;
    audioUser = user;
    return 0;
  }
  int32_t SetDisconnClbk(ProtocolDisconnCallback, void*) override { return 0; }
  int32_t SetDomeDataClbk(ProtocolDomeDataCallback callback, void* user) override {
    dome = callback;
    domeUser = user;
    return 0;
  }
  // The user value is not kept, so a test calling alive must supply one itself.
  int32_t SetAliveClbk(ProtocolAliveCallback callback, void*) override {
    alive = callback;
    return 0;
  }
  int32_t SetAlarmClbk(ProtocolAlarmCallback a, ProtocolAlarmStateCallback s, void* user) override {
    alarm = a;
    alarmState = s;
    alarmUser = user;
    return 0;
  }
  int32_t SetAuxClbk(ProtocolAuxCallback a, ProtocolAuxStateCallback s, void* user) override {
    aux = a;
    auxState = s;
    auxUser = user;
    return 0;
  }
  int32_t SetConfigChangedClbk(ProtocolConfigChangedCallback callback, void* user) override {
    config = callback;
    configUser = user;
    return 0;
  }
  int32_t SetMetaDataClbk(ProtocolMetadataCallback callback, void* user) override {
    metadata = callback;
    metadataUser = user;
    return 0;
  }
  int32_t Forward19(int32_t, int32_t) override { return 0; }
  int32_t IsConnected() override {
    // Polls are counted here rather than journalled, so they do not mix with the entries whose
    // order a test compares.
    isConnectedCalls.fetch_add(1);
    return connected.load();
  }
  int32_t SendMsg(int32_t a, int32_t b) override {
    // With the default name, SendMsg(3, 100) is journalled as "fake:sendMsg 3 100".
    note("sendMsg " + std::to_string(a) + " " + std::to_string(b));
    return sendMsgResult;
  }
  int32_t RequAlarmAuxStat() override { return 0; }
  int32_t SetAuxValue(int32_t, int32_t) override { return 0; }

  void note(const std::string& what) {
    if (journal == nullptr) return;
    std::lock_guard<std::mutex> lock(journalMutex);
    journal->push_back(name + ":" + what);
  }

  int32_t connectResult;
  int32_t disconnectResult = 0;
  int32_t forceKeyFrameResult = 0;
  int32_t sendMsgResult = 0;
  std::atomic<int32_t> connected{0};
  std::atomic<int32_t> isConnectedCalls{0};
  std::vector<std::string>* journal;
  std::mutex journalMutex;
  std::string name;

  // These fields are plain, not atomic, and stay null until their setter runs. Registration has to
  // be finished before another thread delivers through them.
  ProtocolVideoCallback video = nullptr;
  void* videoUser = nullptr;
  ProtocolAudioCallback audio = nullptr;
  void* audioUser = nullptr;
  ProtocolDomeDataCallback dome = nullptr;
  void* domeUser = nullptr;
  ProtocolAliveCallback alive = nullptr;
  ProtocolAlarmCallback alarm = nullptr;
  ProtocolAlarmStateCallback alarmState = nullptr;
  void* alarmUser = nullptr;
  ProtocolAuxCallback aux = nullptr;
  ProtocolAuxStateCallback auxState = nullptr;
  void* auxUser = nullptr;
  ProtocolConfigChangedCallback config = nullptr;
  void* configUser = nullptr;
  ProtocolMetadataCallback metadata = nullptr;
  void* metadataUser = nullptr;
};
