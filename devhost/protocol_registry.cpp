#include "devhost/protocol_registry.h"

#include <cstring>

#include "devhost/plugin_man.h"
#include "platform/dynamic_library.h"

namespace DevHost {

ProtocolRegistry::~ProtocolRegistry() {
  // Nothing in the protocol libraries is called: the entries just go.
  boost::mutex::scoped_lock lock(mutex_);
  entries_.clear();
}

void ProtocolRegistry::loadProtocolPlugin(void* module) {
  nameBuffer_[0] = '\0';
  // A library that lacks one of the two calls is registered without it rather than crashing
  // the host on a null address.
  if (auto getName = platform::findEntry<GetPluginNameFn>(module, "GetProtocolName")) {
    getName(nameBuffer_, kPluginNameBufferSize);
  }
  nameBuffer_[kPluginNameBufferSize - 1] = '\0';  // never read past the buffer
  if (auto setProtInt = platform::findEntry<SetProtIntFn>(module, "SetProtInt")) {
    setProtInt(&owner_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);
  }
  auto entry = std::make_shared<ProtocolEntry>();
  entry->name = nameBuffer_;
  entry->module = module;
  boost::mutex::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

bool ProtocolRegistry::unloadProtocolPlugin(void* module) {
  boost::mutex::scoped_lock lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry->module != module) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    if (entry->useCount != 0) return false;
    break;
  }
  entries_.remove_if([module](const std::shared_ptr<ProtocolEntry>& entry) { return entry->module == module; });
  return true;
}

std::shared_ptr<ProtocolEntry> ProtocolRegistry::findProtocol(const char* name) const {
  if (name == nullptr) return nullptr;
  boost::mutex::scoped_lock lock(mutex_);
  std::shared_ptr<ProtocolEntry> found;
  for (const auto& entry : entries_) {
    if (entry->name == name) found = entry;
  }
  return found;
}

ProtocolFunctionTable* DH_STDCALL ProtocolRegistry::acquireProtocol(void* context, const char* protocolName) {
  // The protocol tables are bound once protocol plugins serve cameras; until then no protocol
  // is offered and camera plugins run without one.
  return nullptr;
}

void DH_STDCALL ProtocolRegistry::releaseProtocol(void* context, const char* protocolName) {}

}  // namespace DevHost
