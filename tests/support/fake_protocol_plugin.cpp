#include "tests/support/fake_protocol_plugin.h"

#include <atomic>
#include <deque>
#include <mutex>

#include "common/protocol_abi.h"
#include "panodrv/protocol_interface.h"

namespace fake_protocol {
namespace {

struct Instance {
  Creation creation;
  ProtocolMetadataCallback metadata = nullptr;
  void* metadataUser = nullptr;
};

std::mutex mutex;
std::deque<Instance> instances;  // never shrinks while installed: handles stay valid
Counts counted;
std::atomic<int32_t> connectResult{0};
std::atomic<int32_t> connectedAnswer{1};
int managerTag = 0;
thread_local std::string acquiredName;

ProtocolHandle DH_CDECL create(uint32_t address, int32_t options, const char* user, const char* password,
                               const char* url, uint32_t port, int32_t reserved, ProtocolFrameCallback callback,
                               int32_t index, void* userValue) {
  std::lock_guard<std::mutex> lock(mutex);
  Instance instance;
  Creation& c = instance.creation;
  c.protocolName = acquiredName;
  c.address = address;
  c.options = options;
  c.user = user != nullptr ? user : "";
  c.password = password != nullptr ? password : "";
  c.url = url != nullptr ? url : "";
  c.port = port;
  c.reserved = reserved;
  c.frameCallback = reinterpret_cast<void*>(callback);
  c.index = index;
  c.userValue = userValue;
  instances.push_back(std::move(instance));
  return &instances.back();
}

int32_t DH_CDECL connect(ProtocolHandle) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.connects;
  return connectResult.load();
}
int32_t DH_CDECL setToDisconnect(ProtocolHandle) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.setToDisconnects;
  return 0;
}
int32_t DH_CDECL disconnect(ProtocolHandle) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.disconnects;
  return 0;
}
int32_t DH_CDECL quit(ProtocolHandle handle) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.quits;
  static_cast<Instance*>(handle)->metadata = nullptr;  // a quit object delivers nothing more
  return 0;
}
int32_t DH_CDECL isConnected(ProtocolHandle) { return connectedAnswer.load(); }
int32_t DH_CDECL setVideoClbk(ProtocolHandle, ProtocolVideoCallback, void*) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.videoCallbacksSet;
  return 0;
}
int32_t DH_CDECL setMetaDataClbk(ProtocolHandle handle, ProtocolMetadataCallback callback, void* user) {
  std::lock_guard<std::mutex> lock(mutex);
  auto* instance = static_cast<Instance*>(handle);
  instance->metadata = callback;
  instance->metadataUser = user;
  return 0;
}

ProtocolFunctionTable makeTable() {
  ProtocolFunctionTable table{};
  table.slots[kSlotPCreateProtocol] = reinterpret_cast<void*>(&create);
  table.slots[kSlotPConnect] = reinterpret_cast<void*>(&connect);
  table.slots[kSlotPSetToDisconnect] = reinterpret_cast<void*>(&setToDisconnect);
  table.slots[kSlotPDisconnect] = reinterpret_cast<void*>(&disconnect);
  table.slots[kSlotPQuit] = reinterpret_cast<void*>(&quit);
  table.slots[kSlotPIsConnected] = reinterpret_cast<void*>(&isConnected);
  table.slots[kSlotPSetVideoClbk] = reinterpret_cast<void*>(&setVideoClbk);
  table.slots[kSlotPSetMetaDataClbk] = reinterpret_cast<void*>(&setMetaDataClbk);
  return table;
}

ProtocolFunctionTable kTable = makeTable();

ProtocolFunctionTable* DH_STDCALL acquire(void*, const char* name) {
  if (name == nullptr) return nullptr;
  const std::string text = name;
  if (text != "RTSP" && text != "Web based") return nullptr;
  acquiredName = text;  // the create call follows on the same thread
  return &kTable;
}

void DH_STDCALL release(void*, const char*) {}

}  // namespace

void install() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    instances.clear();
    counted = Counts{};
  }
  connectResult = 0;
  connectedAnswer = 1;
  panodrv::ProtocolInterface& manager = panodrv::protocolInterface();
  manager.context = &managerTag;
  manager.acquire = &acquire;
  manager.release = &release;
}

void uninstall() { panodrv::protocolInterface() = panodrv::ProtocolInterface{}; }

std::vector<Creation> creations() {
  std::lock_guard<std::mutex> lock(mutex);
  std::vector<Creation> out;
  for (const Instance& instance : instances) out.push_back(instance.creation);
  return out;
}

Counts counts() {
  std::lock_guard<std::mutex> lock(mutex);
  return counted;
}

void setConnectResult(int32_t result) { connectResult = result; }
void setConnected(bool connected) { connectedAnswer = connected ? 1 : 0; }

int32_t deliverMetadata(int32_t index, const std::string& block, int32_t kind) {
  ProtocolMetadataCallback callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
      if (it->creation.index != index) continue;
      callback = it->metadata;
      user = it->metadataUser;
      break;
    }
  }
  if (callback == nullptr) return -1;
  return callback(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int32_t>(block.size()), 0, 0, 0,
                  kind, user);
}

}  // namespace fake_protocol
