#include "devhost/discovery_registry.h"

#include <cstring>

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
  table->DFind = platform::findEntry<DFindFn>(entry.module, kDFindName);
  table->DRelease = platform::findEntry<DReleaseFn>(entry.module, kDReleaseName);
  table->DUpdateNetCfg = platform::findEntry<DUpdateNetCfgFn>(entry.module, kDUpdateNetCfgName);
  table->DSendBlink = platform::findEntry<DSendBlinkFn>(entry.module, kDSendBlinkName);
  table->DIdentityResponseService =
      platform::findEntry<DIdentityResponseServiceFn>(entry.module, kDIdentityResponseServiceName);
  entry.table = std::move(table);
}

void DiscoveryRegistry::loadDiscoveryPlugin(void* module, RegistrationOwner owner) {
  nameBuffer_[0] = '\0';
  // A library that lacks one of the two calls is registered without it rather than crashing
  // the host on a null address.
  if (auto getName = platform::findEntry<GetDiscNameFn>(module, kGetDiscNameName)) {
    getName(nameBuffer_, kPluginNameBufferSize);
  }
  nameBuffer_[kPluginNameBufferSize - 1] = '\0';  // never read past the buffer
  if (auto setProtInt = platform::findEntry<SetProtIntFn>(module, "SetProtInt")) {
    setProtInt(&owner_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);
  }
  auto entry = std::make_shared<DiscoveryEntry>();
  entry->name = nameBuffer_;
  entry->module = module;
  entry->owner = owner;
  boost::mutex::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

bool DiscoveryRegistry::unloadDiscoveryPlugin(RegistrationOwner owner) {
  boost::mutex::scoped_lock lock(mutex_);
  // A plugin that another loading's entry of the same library let work may still answer from
  // its own threads; that loading's own library reference keeps it mapped, so only this owner's
  // entries count.
  for (const auto& entry : entries_) {
    if (entry->owner != owner) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    if (entry->inUse != 0) return false;
  }
  entries_.remove_if([owner](const std::shared_ptr<DiscoveryEntry>& entry) { return entry->owner == owner; });
  return true;
}

std::vector<std::string> DiscoveryRegistry::listDiscoveryNames() const {
  boost::mutex::scoped_lock lock(mutex_);
  std::vector<std::string> names;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) names.push_back((*it)->name);
  return names;
}

std::shared_ptr<DiscoveryEntry> DiscoveryRegistry::findDiscovery(const char* name) const {
  if (name == nullptr) return nullptr;
  boost::mutex::scoped_lock lock(mutex_);
  std::shared_ptr<DiscoveryEntry> found;
  for (const auto& entry : entries_) {
    if (entry->name == name) found = entry;
  }
  return found;
}

const DiscoveryFunctionTable* DiscoveryRegistry::useDiscovery(const std::string& name, DiscoveryCall call) {
  boost::mutex::scoped_lock lock(mutex_);
  DiscoveryEntry* found = nullptr;
  for (const auto& entry : entries_) {
    if (entry->name == name) found = entry.get();
  }
  if (found == nullptr) return nullptr;
  boost::mutex::scoped_lock entryLock(found->mutex);
  if (!found->table) bindTable(*found);
  const DiscoveryFunctionTable& table = *found->table;
  bool exported = false;
  switch (call) {
    case DiscoveryCall::Find: exported = table.DFind != nullptr; break;
    case DiscoveryCall::UpdateNetCfg: exported = table.DUpdateNetCfg != nullptr; break;
    case DiscoveryCall::SendBlink: exported = table.DSendBlink != nullptr; break;
    case DiscoveryCall::IdentityResponseService: exported = table.DIdentityResponseService != nullptr; break;
  }
  // Nothing of the plugin runs for a call it does not export, so that does not hold it loaded.
  if (!exported) return nullptr;
  found->inUse = 1;
  return found->table.get();
}

void DiscoveryRegistry::search(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
                               const uint32_t* addresses, unsigned count) {
  std::vector<DiscoveryTarget> targets;
  const std::vector<std::string> names = listDiscoveryNames();
  for (const std::string& name : names) {
    if (targets.size() == kMaxDiscoveryTargets) break;
    if (text1 == nullptr || text2 == nullptr) {
      targets.push_back(DiscoveryTarget{name, text1 != nullptr ? text1 : "", ""});
    } else {
      targets.push_back(DiscoveryTarget{name, text1, text2});
    }
  }
  for (size_t index = 0; index < targets.size(); ++index) {
    const DiscoveryTarget& target = targets[index];
    // Gone since the names were listed, or without DFind: skipped; the rest are still searched.
    const DiscoveryFunctionTable* table = useDiscovery(target.name, DiscoveryCall::Find);
    if (table == nullptr) continue;
    table->DFind(target.text1.c_str(), target.text2.c_str(), callback, user, static_cast<unsigned>(index),
                 addresses, count);
  }
}

int DiscoveryRegistry::sendBlink(const char* discoveryName, const char* mac, const uint32_t* addresses,
                                 unsigned count) {
  if (discoveryName == nullptr) return -1;
  const DiscoveryFunctionTable* table = useDiscovery(discoveryName, DiscoveryCall::SendBlink);
  if (table == nullptr) return -1;
  return table->DSendBlink(mac, addresses, count);
}

int DiscoveryRegistry::updateNetCfg(const char* discoveryName, const char* userName, const char* password,
                                    uint32_t oldAddress, const char* mac, const char* newMac,
                                    const NetCfgDesc& settings, const uint32_t* addresses, unsigned count) {
  if (discoveryName == nullptr) return -1;
  const DiscoveryFunctionTable* table = useDiscovery(discoveryName, DiscoveryCall::UpdateNetCfg);
  if (table == nullptr) return -1;
  return table->DUpdateNetCfg(userName, password, oldAddress, mac, newMac, settings, addresses, count);
}

int DiscoveryRegistry::identityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count,
                                               bool enable) {
  if (desc == nullptr) return -1;
  // The host fills the record: its protocol text need not be terminated within its 30 bytes.
  const std::string name(desc->DiscoveryProtocol, strnlen(desc->DiscoveryProtocol, sizeof desc->DiscoveryProtocol));
  const DiscoveryFunctionTable* table = useDiscovery(name, DiscoveryCall::IdentityResponseService);
  if (table == nullptr) return -1;
  return table->DIdentityResponseService(desc, addresses, count, enable ? 1 : 0);
}

}  // namespace DevHost
