#include "devhost/discovery_registry.h"

#include "devhost/plugin_man.h"
#include "devhost/protocol_registry.h"
#include "platform/dynamic_library.h"

namespace DevHost {

DiscoveryRegistry::~DiscoveryRegistry() {
  boost::mutex::scoped_lock lock(mutex_);
  for (const auto& entry : entries_) {
    boost::mutex::scoped_lock entryLock(entry->mutex);
    entry->inUse = 0;
    if (!entry->table) bindTable(*entry);
    if (entry->table->DRelease != nullptr) entry->table->DRelease();
    entry->table.reset();
  }
  entries_.clear();
}

void DiscoveryRegistry::bindTable(DiscoveryEntry& entry) {
  auto table = std::make_unique<DiscoveryFunctionTable>();
  table->DFind = platform::findSymbol(entry.module, "DFind");
  table->DRelease = platform::findEntry<DReleaseFn>(entry.module, "DRelease");
  table->DUpdateNetCfg = platform::findSymbol(entry.module, "DUpdateNetCfg");
  table->DSendBlink = platform::findSymbol(entry.module, "DSendBlink");
  table->DIdentityResponseService = platform::findSymbol(entry.module, "DIdentityResponseService");
  entry.table = std::move(table);
}

void DiscoveryRegistry::loadDiscoveryPlugin(void* module) {
  nameBuffer_[0] = '\0';
  // A library that lacks one of the two calls is registered without it rather than crashing
  // the host on a null address.
  if (auto getName = platform::findEntry<GetPluginNameFn>(module, "GetDiscName")) {
    getName(nameBuffer_, kPluginNameBufferSize);
  }
  nameBuffer_[kPluginNameBufferSize - 1] = '\0';  // never read past the buffer
  if (auto setProtInt = platform::findEntry<SetProtIntFn>(module, "SetProtInt")) {
    setProtInt(&owner_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);
  }
  auto entry = std::make_shared<DiscoveryEntry>();
  entry->name = nameBuffer_;
  entry->module = module;
  boost::mutex::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

bool DiscoveryRegistry::unloadDiscoveryPlugin(void* module) {
  boost::mutex::scoped_lock lock(mutex_);
  for (const auto& entry : entries_) {
    if (entry->module != module) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    if (entry->inUse != 0) return false;
    break;
  }
  entries_.remove_if([module](const std::shared_ptr<DiscoveryEntry>& entry) { return entry->module == module; });
  return true;
}

std::vector<std::string> DiscoveryRegistry::listDiscoveryNames() const {
  boost::mutex::scoped_lock lock(mutex_);
  std::vector<std::string> names;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) names.push_back((*it)->name);
  return names;
}

}  // namespace DevHost
