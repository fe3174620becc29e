/*
 * Stands in for the stream protocol plugin: install points the driver's protocol interface at
 * acquire, which hands out a function table whose entries record their calls and return scripted
 * answers. Camera code creates and connects streams through that table, also from its own threads,
 * while the test reads copies through creations and counts. Call install before the camera is
 * built, as it also clears earlier records.
 */
#include "fake_protocol.h"

#include <atomic>
#include <mutex>

#include "common/protocol_abi.h"
#include "panodrv/protocol_interface.h"

namespace fake_protocol {
namespace {

// Guards created, counted and acquiredName; the two scripted answers are atomic, so isConnected
// needs no lock.
std::mutex mutex;
std::vector<Creation> created;
Counts counted;
std::string acquiredName;
std::atomic<int32_t> connectResult{0};
std::atomic<int32_t> connectedAnswer{1};
// Only its address is used, as the context and as the handle of each created object, so the counts
// are totals over all objects.
int instanceTag = 0;

// Copies the strings, storing null as empty, and keeps callback and userValue just for comparison:
// no frame is ever delivered.
ProtocolHandle DH_CDECL create(uint32_t address, int32_t options, const char* user, const char* password,
                               const char* url, uint32_t port, int32_t reserved, ProtocolFrameCallback callback,
                               int32_t index, void* userValue) {
  std::lock_guard<std::mutex> lock(mutex);
  Creation c;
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
  created.push_back(c);
  return &instanceTag;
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
int32_t DH_CDECL quit(ProtocolHandle) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.quits;
  return 0;
}
// Follows setConnected alone; connect and disconnect do not change the answer.
int32_t DH_CDECL isConnected(ProtocolHandle) { return connectedAnswer.load(); }
int32_t DH_CDECL setVideoClbk(ProtocolHandle, ProtocolVideoCallback, void*) {
  std::lock_guard<std::mutex> lock(mutex);
  ++counted.videoCallbacksSet;
  return 0;
}

ProtocolFunctionTable makeTable() {
  // Value-initialised, so slots not filled below stay null and must not be called.
  ProtocolFunctionTable table{};
  table.slots[kSlotPCreateProtocol] = reinterpret_cast<void*>(&create);
  table.slots[kSlotPConnect] = reinterpret_cast<void*>(&connect);
  table.slots[kSlotPSetToDisconnect] = reinterpret_cast<void*>(&setToDisconnect);
  table.slots[kSlotPDisconnect] = reinterpret_cast<void*>(&disconnect);
  table.slots[kSlotPQuit] = reinterpret_cast<void*>(&quit);
  table.slots[kSlotPIsConnected] = reinterpret_cast<void*>(&isConnected);
  table.slots[kSlotPSetVideoClbk] = reinterpret_cast<void*>(&setVideoClbk);
  return table;
}

ProtocolFunctionTable kTable = makeTable();

ProtocolFunctionTable* DH_STDCALL acquire(void*, const char* name) {
  // The null test comes first because a std::string cannot be built from null. Names other than
  // "Web based" get no table.
  if (name == nullptr || std::string(name) != "Web based") return nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  acquiredName = name;
  return &kTable;
}

// Nothing to free: kTable lives as long as the program.
void DH_STDCALL release(void*, const char*) {}

}  // namespace

void install() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    created.clear();
    counted = Counts{};
  }
  connectResult = 0;
  connectedAnswer = 1;
  panodrv::ProtocolInterface& manager = panodrv::protocolInterface();
  manager.context = &instanceTag;
  manager.acquire = &acquire;
  manager.release = &release;
}

// The records stay readable until the next install.
void uninstall() { panodrv::protocolInterface() = panodrv::ProtocolInterface{}; }

std::vector<Creation> creations() {
  std::lock_guard<std::mutex> lock(mutex);
  return created;
}

Counts counts() {
  std::lock_guard<std::mutex> lock(mutex);
  return counted;
}

void setConnectResult(int32_t result) { connectResult = result; }
void setConnected(bool connected) { connectedAnswer = connected ? 1 : 0; }

}  // namespace fake_protocol
