#pragma once
// An in-process stand-in for the manager's "RTSP" and "Web based" protocol plugins: the camera's
// protocol objects are created through it, tests read what each was created with, decide what
// their connect and is-connected operations answer, and can hand a block of the metadata track to
// the camera as the plugin's delivery thread would.
#include <cstdint>
#include <string>
#include <vector>

namespace fake_protocol {

struct Creation {
  std::string protocolName;
  uint32_t address = 0;
  int32_t options = 0;
  std::string user;
  std::string password;
  std::string url;
  uint32_t port = 0;
  int32_t reserved = 0;
  void* frameCallback = nullptr;
  int32_t index = 0;
  void* userValue = nullptr;
};

struct Counts {
  int connects = 0;
  int setToDisconnects = 0;
  int disconnects = 0;
  int quits = 0;
  int videoCallbacksSet = 0;
};

// Hands the camera plugin these protocols (as the manager's SetProtInt would) and clears the record.
void install();
// Leaves the camera plugin without any protocol.
void uninstall();

std::vector<Creation> creations();
Counts counts();
void setConnectResult(int32_t result);
void setConnected(bool connected);

// Calls the metadata callback registered on the newest protocol object of stream `index`; answers
// what the camera answered, or -1 when that object has none.
int32_t deliverMetadata(int32_t index, const std::string& block, int32_t kind);

}  // namespace fake_protocol
