#include "devhost/protocol_registry.h"

#include <cstring>

#include "devhost/plugin_man.h"
#include "platform/dynamic_library.h"

namespace DevHost {

ProtocolRegistry::~ProtocolRegistry() {
  // Nothing in the protocol libraries is called: the entries just go. A table never given back
  // (its camera destroyed without Quit) may still be called through: it stays, and so does the
  // library it points into.
  boost::mutex::scoped_lock lock(mutex_);
  for (const auto& entry : entries_) {
    boost::mutex::scoped_lock entryLock(entry->mutex);
    if (entry->useCount == 0) continue;
    platform::pinLibrary(entry->module);
    entry->table.release();
  }
  entries_.clear();
}

void ProtocolRegistry::loadProtocolPlugin(void* module, RegistrationOwner owner) {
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
  entry->owner = owner;
  boost::mutex::scoped_lock lock(mutex_);
  entries_.push_back(std::move(entry));
}

bool ProtocolRegistry::unloadProtocolPlugin(RegistrationOwner owner) {
  boost::mutex::scoped_lock lock(mutex_);
  // A table held through another loading's entry of the same library is kept mapped by that
  // loading's own library reference: only this owner's entries count.
  for (const auto& entry : entries_) {
    if (entry->owner != owner) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    if (entry->useCount != 0) return false;
  }
  entries_.remove_if([owner](const std::shared_ptr<ProtocolEntry>& entry) { return entry->owner == owner; });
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

ProtocolFunctionTable* ProtocolRegistry::acquire(const char* name) {
  if (name == nullptr) return nullptr;
  // The use is counted before the registry lets go of the list: an unload running meanwhile
  // then sees it and keeps the library, so the table never points into a freed library.
  boost::mutex::scoped_lock lock(mutex_);
  ProtocolEntry* found = nullptr;
  for (const auto& entry : entries_) {
    if (entry->name == name) found = entry.get();
  }
  if (found == nullptr) return nullptr;
  boost::mutex::scoped_lock entryLock(found->mutex);
  if (!found->table) {
    auto table = std::make_unique<ProtocolFunctionTable>();
    void* module = found->module;
    bindProtocolTable(*table, [module](const char* entryName) { return platform::findSymbol(module, entryName); });
    found->table = std::move(table);
  }
  ++found->useCount;
  return found->table.get();
}

void ProtocolRegistry::release(const char* name) {
  if (name == nullptr) return;
  boost::mutex::scoped_lock lock(mutex_);
  // Normally the entry registered last under the name holds the use. When a plugin of the same
  // name registered after the table was handed out, the use is still the older entry's: give it
  // back there, or that library could never be unloaded.
  ProtocolEntry* holder = nullptr;
  int holders = 0;
  int64_t held = 0;
  int64_t unattributed = 0;
  for (const auto& entry : entries_) {
    if (entry->name != name) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    unattributed += entry->unattributedReleases;
    if (entry->useCount > 0) {
      holder = entry.get();
      ++holders;
      held += entry->useCount;
    }
  }
  if (holder == nullptr) return;
  if (holders == 1) {
    boost::mutex::scoped_lock entryLock(holder->mutex);
    if (holder->useCount > 0) --holder->useCount;
    if (holder->useCount == 0) holder->table.reset();
    return;
  }
  // Several registrations of the name hold uses: giving this one to the wrong registration would
  // free its table, and let its library go, under a user still calling through it. The release
  // waits until it and the others account for every use of the name.
  if (unattributed + 1 < held) {
    boost::mutex::scoped_lock entryLock(holder->mutex);
    ++holder->unattributedReleases;
    return;
  }
  for (const auto& entry : entries_) {
    if (entry->name != name) continue;
    boost::mutex::scoped_lock entryLock(entry->mutex);
    entry->useCount = 0;
    entry->unattributedReleases = 0;
    entry->table.reset();
  }
}

ProtocolFunctionTable* DH_STDCALL ProtocolRegistry::acquireProtocol(void* context, const char* protocolName) {
  if (context == nullptr) return nullptr;
  return static_cast<PluginMan*>(context)->protocolRegistry().acquire(protocolName);
}

void DH_STDCALL ProtocolRegistry::releaseProtocol(void* context, const char* protocolName) {
  if (context == nullptr) return;
  static_cast<PluginMan*>(context)->protocolRegistry().release(protocolName);
}

}  // namespace DevHost
