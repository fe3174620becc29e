// Entry points of the "Web based" protocol plugin. Handles are checked against the instances
// alive, so a stale or foreign handle gets a result code instead of a crash.
#include <curl/curl.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "common/plugin_abi.h"
#include "common/protocol_abi.h"
#include "common/result_codes.h"
#include "web_stream.h"

namespace {

constexpr const char* kProtocolName = "Web based";
// Marks the snapshot stream among PCreateProtocol's values.
constexpr int32_t kReservedSnapshots = 1;

struct Instances {
  std::mutex mutex;
  std::map<ProtocolHandle, std::shared_ptr<webproto::WebStream>> live;
  // Streams quit from one of their own callbacks: their readers end by themselves, and are
  // joined later from another thread, at the latest before the library goes away.
  std::vector<std::shared_ptr<webproto::WebStream>> quitting;

  // Streams a host left behind still stop and join their readers before the library goes
  // away; dropping them is not enough, as each reader holds its stream. Done outside the lock:
  // a reader still delivering may call an entry point.
  ~Instances() {
    std::map<ProtocolHandle, std::shared_ptr<webproto::WebStream>> streams;
    std::vector<std::shared_ptr<webproto::WebStream>> parked;
    {
      std::lock_guard<std::mutex> lock(mutex);
      streams.swap(live);
      parked.swap(quitting);
    }
    for (auto& entry : streams) entry.second->disconnect();
    for (auto& stream : parked) stream->disconnect();
  }
};

Instances& instances() {
  static Instances all;
  return all;
}

// Joins the readers of quit streams that have finished their work. One still inside a callback
// is left for later: waiting for it here could wait for the caller's own locks.
void reapQuitting() {
  std::vector<std::shared_ptr<webproto::WebStream>> ended;
  {
    Instances& all = instances();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto& q = all.quitting;
    for (auto it = q.begin(); it != q.end();) {
      if ((*it)->readerEnded() && !(*it)->onReaderThread()) {
        ended.push_back(std::move(*it));
        it = q.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& stream : ended) stream->disconnect();  // joins its reader
}

std::shared_ptr<webproto::WebStream> find(ProtocolHandle handle) {
  Instances& all = instances();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto it = all.live.find(handle);
  return it != all.live.end() ? it->second : nullptr;
}

void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

DH_ENTRY int DH_CDECL getEngineVersion() { return kPluginEngineVersion; }

DH_ENTRY void DH_CDECL registerPlugin(uint8_t* type, uint8_t* count) {
  *type = kProtocolPlugin;
  *count = 1;
}

// This plugin asks the manager for no other protocol.
DH_ENTRY void DH_CDECL SetProtInt(void*, AcquireProtocolFn, ReleaseProtocolFn) {}

DH_ENTRY void DH_CDECL GetProtocolName(char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return;
  const size_t n = std::min(std::strlen(kProtocolName), static_cast<size_t>(size - 1));
  std::memcpy(buffer, kProtocolName, n);
  buffer[n] = '\0';
}

DH_ENTRY ProtocolHandle DH_CDECL PCreateProtocol(uint32_t address, int32_t options, const char* user,
                                                 const char* password, const char* url, uint32_t port,
                                                 int32_t reserved, ProtocolFrameCallback callback, int32_t index,
                                                 void* userValue) {
  initCurlOnce();
  reapQuitting();
  webproto::StreamConfig config;
  config.address = address;
  config.user = user != nullptr ? user : "";
  config.password = password != nullptr ? password : "";
  config.url = url != nullptr ? url : "";
  config.port = port & 0xFFFFu;
  config.snapshots = reserved == kReservedSnapshots;
  config.index = index;
  config.frame = callback;
  config.frameUser = userValue;
  auto stream = std::make_shared<webproto::WebStream>(std::move(config));
  ProtocolHandle handle = stream.get();
  Instances& all = instances();
  std::lock_guard<std::mutex> lock(all.mutex);
  all.live.emplace(handle, std::move(stream));
  return handle;
}

DH_ENTRY int32_t DH_CDECL PQuit(ProtocolHandle handle) {
  std::shared_ptr<webproto::WebStream> stream;
  {
    Instances& all = instances();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto it = all.live.find(handle);
    if (it == all.live.end()) return kResultInvalidData;
    stream = std::move(it->second);
    all.live.erase(it);
  }
  if (stream->onReaderThread()) {
    // Quit from inside a callback: the reader cannot wait for itself. It stops once the callback
    // returns; the stream stays held, so that its thread is still joined.
    stream->disconnect();
    Instances& all = instances();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.quitting.push_back(std::move(stream));
    return kResultSuccess;
  }
  stream->disconnect();  // the reader is joined here, before the instance goes
  stream.reset();
  reapQuitting();
  return kResultSuccess;
}

DH_ENTRY int32_t DH_CDECL PConnect(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream ? stream->connect() : kResultInvalidData;
}

DH_ENTRY int32_t DH_CDECL PSetToDisconnect(ProtocolHandle handle) {
  auto stream = find(handle);
  if (!stream) return kResultInvalidData;
  stream->setToDisconnect();
  return kResultSuccess;
}

DH_ENTRY int32_t DH_CDECL PDisconnect(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream ? stream->disconnect() : kResultInvalidData;
}

DH_ENTRY int32_t DH_CDECL PIsConnected(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream && stream->isConnected() ? 1 : 0;
}

// Every JPEG picture is a key frame; there is nothing to force.
DH_ENTRY int32_t DH_CDECL PForceKeyFrame(ProtocolHandle handle) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}

DH_ENTRY int32_t DH_CDECL PIsKeyFrame(ProtocolHandle, const uint8_t* data, int32_t length, int32_t) {
  return data != nullptr && length >= 2 && data[0] == 0xFF && data[1] == 0xD8 ? 1 : 0;
}

DH_ENTRY const char* DH_CDECL PGetName(ProtocolHandle) { return kProtocolName; }

DH_ENTRY uint32_t DH_CDECL PGetIP(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream ? stream->config().address : 0;
}

DH_ENTRY int32_t DH_CDECL PGetPort(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream ? static_cast<int32_t>(stream->config().port) : 0;
}

// The text lives as long as the instance.
DH_ENTRY const char* DH_CDECL PGetUser(ProtocolHandle handle) {
  auto stream = find(handle);
  return stream ? stream->config().user.c_str() : nullptr;
}

DH_ENTRY int32_t DH_CDECL PSetVideoClbk(ProtocolHandle handle, ProtocolVideoCallback callback, void* user) {
  auto stream = find(handle);
  if (!stream) return kResultInvalidData;
  stream->setVideoCallback(callback, user);
  return kResultSuccess;
}

DH_ENTRY int32_t DH_CDECL PSetDisconnClbk(ProtocolHandle handle, ProtocolDisconnCallback callback, void* user) {
  auto stream = find(handle);
  if (!stream) return kResultInvalidData;
  stream->setDisconnectCallback(callback, user);
  return kResultSuccess;
}

// A picture stream carries no audio, dome data, alarms, aux outputs, metadata or configuration:
// the registrations are accepted and never fired.
DH_ENTRY int32_t DH_CDECL PSetAudioClbk(ProtocolHandle handle, ProtocolAudioCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetDomeDataClbk(ProtocolHandle handle, ProtocolDomeDataCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetAliveClbk(ProtocolHandle handle, ProtocolAliveCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetAlarmClbk(ProtocolHandle handle, ProtocolAlarmCallback, ProtocolAlarmStateCallback,
                                        void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetAuxClbk(ProtocolHandle handle, ProtocolAuxCallback, ProtocolAuxStateCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetConfigChangedClbk(ProtocolHandle handle, ProtocolConfigChangedCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}
DH_ENTRY int32_t DH_CDECL PSetMetaDataClbk(ProtocolHandle handle, ProtocolMetadataCallback, void*) {
  return find(handle) ? kResultSuccess : kResultInvalidData;
}

DH_ENTRY int32_t DH_CDECL PSendMsg(ProtocolHandle, int32_t, int32_t) { return kResultNotImplemented; }
DH_ENTRY int32_t DH_CDECL PRequAlarmAuxStat(ProtocolHandle) { return kResultNotImplemented; }
DH_ENTRY int32_t DH_CDECL PSetAuxValue(ProtocolHandle, int32_t, int32_t) { return kResultNotImplemented; }
