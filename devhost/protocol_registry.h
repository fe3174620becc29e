#pragma once
// The loaded protocol plugins, in registration order. Camera plugins reach them by name through
// the acquire/release callbacks that every plugin receives with SetProtInt.
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "common/plugin_abi.h"
#include "common/protocol_abi.h"
#include "devhost/registration_owner.h"

namespace DevHost {

class PluginMan;

struct ProtocolEntry {
  std::string name;                              // as GetProtocolName reported it, at most 63 characters
  void* module = nullptr;                        // the library that offers the protocol
  RegistrationOwner owner = 0;                   // the loading that registered it
  std::unique_ptr<ProtocolFunctionTable> table;  // bound on first request, none while useCount is 0
  int32_t useCount = 0;                          // requests not yet balanced by releases
  // Releases of the name made while other registrations of it held uses too, so that whose they
  // were cannot be told; they count once all of those uses are given back.
  int32_t unattributedReleases = 0;
  boost::mutex mutex;                            // guards table and useCount
};

class ProtocolRegistry {
 public:
  explicit ProtocolRegistry(PluginMan& owner) : owner_(owner) {}
  ~ProtocolRegistry();
  ProtocolRegistry(const ProtocolRegistry&) = delete;
  ProtocolRegistry& operator=(const ProtocolRegistry&) = delete;

  // Asks the library for its name, hands it the protocol callbacks and appends an entry for
  // `owner`. A library without GetProtocolName is registered under the empty name, one without
  // SetProtInt without that call. Exceptions from the plugin pass on with nothing registered.
  void loadProtocolPlugin(void* module, RegistrationOwner owner);
  // True when no entry of `owner` remains; false, with nothing changed, while a table is held
  // through one of its entries. Entries of the same library registered by another owner stay.
  bool unloadProtocolPlugin(RegistrationOwner owner);
  // The entry registered last under exactly this name, or none. The entry stays valid for as
  // long as the caller holds it, also when it is unregistered meanwhile.
  std::shared_ptr<ProtocolEntry> findProtocol(const char* name) const;

  // Table of the protocol registered last under that name, one use counted; null when none.
  ProtocolFunctionTable* acquire(const char* name);
  // Hands one use back; unbalanced or unknown names change nothing.
  void release(const char* name);

  // The callbacks handed to every plugin; the context is the manager.
  static ProtocolFunctionTable* DH_STDCALL acquireProtocol(void* context, const char* protocolName);
  static void DH_STDCALL releaseProtocol(void* context, const char* protocolName);

 private:
  PluginMan& owner_;
  std::list<std::shared_ptr<ProtocolEntry>> entries_;
  mutable boost::mutex mutex_;
  char nameBuffer_[kPluginNameBufferSize] = {};  // used only under the plugin-map mutex
};

}  // namespace DevHost
