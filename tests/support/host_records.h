#pragma once
// What the host's alarm and metadata callbacks of one camera received.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/camera_abi.h"

namespace host_records {

struct AlarmRecord {
  struct Description {
    uint32_t id;
    int32_t added;
    std::string name;
    int32_t state;
    int32_t type;
  };
  struct State {
    int32_t state;
    uint32_t id;
    int32_t type;
  };
  std::mutex mutex;
  std::vector<Description> descriptions;
  std::vector<State> states;

  static int32_t DH_STDCALL onDescription(void*, uint32_t id, int32_t added, const char* name, int32_t state,
                                          int32_t type, void* user) {
    auto* self = static_cast<AlarmRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->descriptions.push_back({id, added, name != nullptr ? name : "", state, type});
    return 1;
  }
  static int32_t DH_STDCALL onState(void*, int32_t state, uint32_t id, int32_t type, int32_t, int32_t, int32_t,
                                    void* user) {
    auto* self = static_cast<AlarmRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->states.push_back({state, id, type});
    return 1;
  }
  std::vector<State> statesNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return states;
  }
  std::vector<Description> descriptionsNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return descriptions;
  }
  bool waitForState(uint32_t id, int32_t state, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      for (const State& s : statesNow())
        if (s.id == id && s.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
};

struct MetadataRecord {
  struct Document {
    int32_t kind;  // 1 data, 0 configuration
    std::string text;
  };
  std::mutex mutex;
  std::vector<Document> documents;

  static int32_t DH_STDCALL onMetadata(void*, const char* xml, int32_t length, uint32_t, uint32_t, int32_t,
                                       int32_t kind, void* user) {
    auto* self = static_cast<MetadataRecord*>(user);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->documents.push_back({kind, std::string(xml, static_cast<size_t>(length))});
    return 1;
  }
  std::vector<std::string> data() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> out;
    for (const Document& d : documents)
      if (d.kind == 1) out.push_back(d.text);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex);
    documents.clear();
  }
};

}  // namespace host_records
