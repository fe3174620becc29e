// CNetworkCamera: the camera's address, connecting and disconnecting stream indices, handing the
// camera's callbacks to its protocol objects, and turning what those objects deliver into calls of
// the host's callbacks. The delivery callbacks run once per frame on the protocol objects' threads:
// they take no lock and allocate nothing (the frame record lives on the stack).
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "common/result_codes.h"
#include "panodrv/motion_thread.h"
#include "panodrv/network_camera.h"
#include "panodrv/relaxed_access.h"
#include "platform/file_time.h"

namespace {

// A protocol object's "connected" answer to its connect operation; counts like 0.
constexpr int32_t kProtocolConnected = 20;

constexpr uint16_t kFullHdWidth = 1920;
constexpr uint16_t kFullHdHeight = 1080;

// The four audio types whose extra data the record unpacks.
constexpr int32_t kAudioTypeExtraPair = 1;
constexpr int32_t kAudioTypeExtraShort = 2;
constexpr int32_t kAudioTypeExtraBytes = 8;
constexpr int32_t kAudioTypeRate64 = 64;
constexpr int32_t kAudioTypeRate128 = 128;
constexpr uint32_t kAudioRateDivisor = 8000;

inline uint32_t lowWord(uint64_t value) { return static_cast<uint32_t>(value); }
inline uint32_t highWord(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

uint32_t readLe32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

}  // namespace

bool CNetworkCamera::ResolveAddress() {
  if (!hostName.empty()) {
    in_addr address{};
    if (inet_pton(AF_INET, hostName.c_str(), &address) == 1) {
      ipAddress = address.s_addr;
    } else {
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* answer = nullptr;
      if (getaddrinfo(hostName.c_str(), nullptr, &hints, &answer) == 0 && answer != nullptr) {
        ipAddress = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr.s_addr;
      } else {
        ipAddress = 0xFFFFFFFFu;  // unresolvable: all ones
      }
      if (answer != nullptr) freeaddrinfo(answer);
    }
  }
  char text[INET_ADDRSTRLEN] = {};
  in_addr address{};
  address.s_addr = ipAddress;
  inet_ntop(AF_INET, &address, text, sizeof text);
  if (ipText == text) return false;
  ipText = text;
  addressChanged = true;
  return true;
}

int32_t CNetworkCamera::Connect(uint32_t index) {
  if (index >= connections.size()) return kResultInvalidData;
  // A new address needs new protocol objects; the camera class builds them in UpdateData.
  if (ResolveAddress()) UpdateData();
  int32_t result = kResultSuccess;
  if (std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index)) {
    result = protocol->Connect();
    if (result != kResultSuccess && result != kProtocolConnected) return result;
  }
  if (connectedMask == 0) {
    StartMetadata(metadataWidth, metadataHeight);
    if (motionThread.load() == nullptr) {
      lastSlowPoll = 0;
      if (motionThreadAllowed) {
        try {
          motionThread.store(new CNCMotionThread(this));
        } catch (const boost::thread_resource_error&) {
          // No thread to be had: a stream without its polling is no connection, so the one just
          // opened is closed again, and the caller hears "Internal Error".
          if (std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index)) protocol->Disconnect();
          return kResultInternalError;
        }
      }
    }
    // The base does nothing here; a camera class that needs a first-connection step overrides it.
    OnFirstStreamConnected();
  }
  connectedMask |= 1u << index;
  return result;
}

void CNetworkCamera::SetToDisconnect(uint32_t index) {
  if (std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index)) protocol->SetToDisconnect();
}

int32_t CNetworkCamera::Disconnect(uint32_t index) {
  SetToDisconnect(index);
  if (index >= connections.size()) return kResultInvalidData;
  int32_t result = kResultSuccess;
  if (std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index)) result = protocol->Disconnect();
  connectedMask &= ~(1u << index);
  if (connectedMask == 0) EndMotionThread();
  return result;
}

void CNetworkCamera::DisconnectAll() {
  for (uint32_t i = 0; i < kStreamCount; ++i) Disconnect(i);
  EndMotionThread();
}

int32_t CNetworkCamera::ForceKeyFrame(uint32_t index) {
  std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index);
  return protocol ? protocol->ForceKeyFrame() : kResultNotConnected;
}

int32_t CNetworkCamera::IsConnected(uint32_t index) {
  std::shared_ptr<INC_CommProtocol> protocol = GetConnection(index);
  return protocol ? protocol->IsConnected() : 0;
}

bool CNetworkCamera::IsCamConnected() {
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    if (IsConnected(i) != 0) return true;
  }
  return false;
}

int32_t CNetworkCamera::SendMsg(int32_t a, int32_t b) {
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    std::shared_ptr<INC_CommProtocol> protocol = GetConnection(i);
    if (protocol && protocol->IsConnected() != 0) return protocol->SendMsg(a, b);
  }
  return kResultSuccess;
}

int32_t CNetworkCamera::UpdateData() {
  for (uint32_t i = 0; i < kStreamCount; ++i) {
    std::shared_ptr<INC_CommProtocol> protocol = GetConnection(i);
    if (!protocol) continue;
    protocol->SetVideoClbk(&CNetworkCamera::OnProtocolVideo, this);
    protocol->SetAudioClbk(&CNetworkCamera::OnProtocolAudio, this);
    protocol->SetAlarmClbk(&CNetworkCamera::OnProtocolAlarm, &CNetworkCamera::OnProtocolAlarmState, this);
    protocol->SetAliveClbk(&CNetworkCamera::OnProtocolAlive, this);
    protocol->SetAuxClbk(&CNetworkCamera::OnProtocolAux, &CNetworkCamera::OnProtocolAuxState, this);
    protocol->SetDomeDataClbk(&CNetworkCamera::OnProtocolDomeData, this);
    protocol->SetMetaDataClbk(&CNetworkCamera::OnProtocolMetadata, this);
    protocol->SetConfigChangedClbk(&CNetworkCamera::OnProtocolConfigChanged, this);
  }
  committedStreams = streams;
  committedVideoChannel = videoChannel;
  committedAudioChannel = static_cast<uint16_t>(audioChannel);
  committedMountingType = mountingType;
  addressChanged = false;
  return kResultSuccess;
}

int32_t DH_STDCALL CNetworkCamera::OnStreamData(const uint8_t* data, int32_t length, int32_t streamIndex,
                                                int32_t isMetadata, void* camera, int32_t codec) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr || self->quitting.load(std::memory_order_relaxed) != 0 ||
      static_cast<uint32_t>(streamIndex) >= kStreamCount) {
    return 0;
  }
  // Nothing to deliver: the host never sees a frame without bytes.
  if (data == nullptr || length <= 0) return 0;
  if ((isMetadata & 0xFF) != 0) {
    const uint64_t now = platform::systemTimeAsFileTime();
    self->HandleMetadata(data, length, lowWord(now), highWord(now), 0, 0);
  }
  const VideoRegistration video = self->videoClbk.load();
  if (video.fn == nullptr) return 1;
  const StreamRecord& record = self->streams[static_cast<uint32_t>(streamIndex)];
  VideoFrameInfo info = freshVideoFrameInfo();
  const int32_t recordCodec = panodrv::relaxedLoad(record.codec);
  info.codec = recordCodec == kCodecProfileDependent ? codec : recordCodec;
  info.width = panodrv::relaxedLoad(record.width);
  info.height = panodrv::relaxedLoad(record.height);
  info.keyFrame = self->IsKeyFrame(data, length, info.codec);
  const uint64_t now = platform::systemTimeAsFileTime();
  video.fn(video.context, data, length, 0, lowWord(now), highWord(now), &info, streamIndex, video.user);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolVideo(const uint8_t* data, int32_t length, int32_t a3, uint32_t timeLow,
                                                   uint32_t timeHigh, int32_t, VideoFrameInfo* info,
                                                   int32_t streamIndex, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  // What cannot reach the host is dropped; the protocol object is answered 1 all the same.
  if (self == nullptr || static_cast<uint32_t>(streamIndex) >= kStreamCount) return 1;
  if (self->quitting.load(std::memory_order_relaxed) != 0) return 1;
  if (info == nullptr || data == nullptr || length <= 0) return 1;
  const StreamRecord& record = self->streams[static_cast<uint32_t>(streamIndex)];
  if (info->codec == 0) info->codec = panodrv::relaxedLoad(record.codec);
  if (info->width == 0) info->width = panodrv::relaxedLoad(record.width);
  if (info->height == 0) info->height = panodrv::relaxedLoad(record.height);
  if (info->height == kFullHdHeight && info->width == kFullHdWidth && info->extWidth == 0 && info->extHeight == 0) {
    info->extWidth = kFullHdWidth;
    info->extHeight = kFullHdHeight;
  }
  if (info->keyFrame == -1) info->keyFrame = self->IsKeyFrame(data, length, info->codec);
  const VideoRegistration video = self->videoClbk.load();
  if (video.fn != nullptr) video.fn(video.context, data, length, a3, timeLow, timeHigh, info, streamIndex, video.user);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolAudio(const uint8_t* data, int32_t length, int32_t a3, int32_t a4,
                                                   int32_t a5, int32_t audioType, int32_t value, int32_t flag,
                                                   const uint8_t* extraData, int32_t extraLength, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr || audioType == 0) return 1;
  if (self->quitting.load(std::memory_order_relaxed) != 0) return 1;
  if (data == nullptr || length <= 0) return 1;
  AudioInfo info{};
  info.audioType = audioType;
  info.flag = static_cast<uint8_t>(flag);
  info.value = value;
  info.param3 = 100;
  const size_t extra = extraData != nullptr && extraLength > 0 ? static_cast<size_t>(extraLength) : 0;
  if (audioType == kAudioTypeExtraBytes) {
    const size_t kept = extra < sizeof info.extra ? extra : sizeof info.extra;
    if (kept > 0) std::memcpy(info.extra, extraData, kept);
    info.extraLength = static_cast<uint16_t>(kept);
  } else if (audioType == kAudioTypeExtraShort && extra == 4) {
    info.param1 = static_cast<int32_t>(uint32_t{extraData[0]} | uint32_t{extraData[1]} << 8);
  } else if ((audioType == kAudioTypeRate64 || audioType == kAudioTypeRate128) && extra == 4) {
    info.param2 = static_cast<int32_t>(static_cast<uint16_t>(readLe32(extraData) / kAudioRateDivisor));
  } else if (audioType == kAudioTypeExtraPair && extra == 8) {
    info.param2 = static_cast<int32_t>(readLe32(extraData));
    info.param3 = static_cast<int32_t>(readLe32(extraData + 4));
  }
  const AudioRegistration audio = self->audioClbk.load();
  if (audio.fn != nullptr) audio.fn(audio.context, data, length, a3, a4, a5, &info, audio.user);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolAlarm(int32_t id, int32_t add, const char* name, int32_t state,
                                                   int32_t type, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr) return 1;
  if ((add & 0xFF) != 0) {
    self->AddAlarm(static_cast<uint32_t>(id), name, type, state);
  } else {
    self->RemoveAlarm(static_cast<uint32_t>(id));
  }
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolAlarmState(int32_t state, int32_t id, int32_t a3, int32_t a4, int32_t a5,
                                                        void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self != nullptr) self->SetAlarmState(static_cast<uint32_t>(id), state, a3, a4, a5);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolAlive(intptr_t) { return 1; }

int32_t DH_STDCALL CNetworkCamera::OnProtocolAux(int32_t id, int32_t add, const char* name, int32_t state,
                                                 void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr) return 1;
  // Unlike an alarm report's, the whole word counts.
  if (add != 0) {
    self->AddAux(static_cast<uint32_t>(id), name, state);
  } else {
    self->RemoveAux(static_cast<uint32_t>(id));
  }
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolAuxState(int32_t state, int32_t id, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self != nullptr) self->SetAuxState(static_cast<uint32_t>(id), state);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolDomeData(intptr_t value, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr) return 1;
  const DomeDataRegistration dome = self->domeDataClbk.load();
  if (dome.fn != nullptr) dome.fn(dome.context, value, dome.user);
  return 1;
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolMetadata(const uint8_t* data, int32_t length, uint32_t timeLow,
                                                      uint32_t timeHigh, int32_t a5, int32_t a6, void* camera) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr) return 1;
  // A quitting camera may have lost its class's part already: its HandleMetadata must not run.
  if (self->quitting.load(std::memory_order_relaxed) != 0) return 0;
  if ((data == nullptr && length != 0) || length < 0) return 0;  // a block that cannot be read
  return self->HandleMetadata(data, length, timeLow, timeHigh, a5, a6);
}

int32_t DH_STDCALL CNetworkCamera::OnProtocolConfigChanged(void* camera, const char* value) {
  CNetworkCamera* self = static_cast<CNetworkCamera*>(camera);
  if (self == nullptr) return 1;
  const ConfigChangedRegistration config = self->configChangedClbk.load();
  if (config.fn != nullptr) config.fn(config.context, value, config.user);
  return 1;
}
