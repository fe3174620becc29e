#pragma once
// The loaded discovery plugins, in registration order, under the names they report.
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/device_records.h"
#include "common/discovery_abi.h"
#include "common/plugin_abi.h"
#include "devhost/registration_owner.h"

namespace DevHost {

class PluginMan;

// The manager's own table of a discovery library's D entry points; null where not exported.
struct DiscoveryFunctionTable {
  DFindFn DFind = nullptr;
  DReleaseFn DRelease = nullptr;
  DUpdateNetCfgFn DUpdateNetCfg = nullptr;
  DSendBlinkFn DSendBlink = nullptr;
  DIdentityResponseServiceFn DIdentityResponseService = nullptr;
};

// The entry point an operation needs from the plugin it reaches.
enum class DiscoveryCall { Find, UpdateNetCfg, SendBlink, IdentityResponseService };

// One plugin a search reaches and the texts it is given.
struct DiscoveryTarget {
  std::string name;
  std::string text1;
  std::string text2;
};

// Most plugins one search reaches: the ones registered last.
constexpr size_t kMaxDiscoveryTargets = 30;

struct DiscoveryEntry {
  std::string name;                         // as GetDiscName reported it, at most 63 characters
  void* module = nullptr;
  RegistrationOwner owner = 0;              // the loading that registered it
  std::unique_ptr<DiscoveryFunctionTable> table;  // bound on first use
  int32_t inUse = 0;                        // 1 once any discovery operation used the plugin
  boost::mutex mutex;                       // guards table and inUse
};

class DiscoveryRegistry {
 public:
  explicit DiscoveryRegistry(PluginMan& owner) : owner_(owner) {}
  // Every plugin gets its DRelease, where exported, while its library is still loaded.
  ~DiscoveryRegistry();
  DiscoveryRegistry(const DiscoveryRegistry&) = delete;
  DiscoveryRegistry& operator=(const DiscoveryRegistry&) = delete;

  // Asks the library for its name, hands it the protocol callbacks and appends an entry for
  // `owner`. Exceptions from the plugin pass on with nothing registered.
  void loadDiscoveryPlugin(void* module, RegistrationOwner owner);
  // True when no entry of `owner` remains; false once one of them has been used. Entries of the
  // same library registered by another owner stay.
  bool unloadDiscoveryPlugin(RegistrationOwner owner);
  // The names of all entries, the most recently registered first.
  std::vector<std::string> listDiscoveryNames() const;
  // The entry registered last under exactly this name, or none.
  std::shared_ptr<DiscoveryEntry> findDiscovery(const char* name) const;

  // Hands a search to the plugins, newest first, at most 30 of them. When either text is null
  // every plugin gets text1 (empty when null) and the empty text; when both are given, both.
  // Answers reach the callback from the plugins, possibly after this returns.
  void search(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
              const uint32_t* addresses, unsigned count);
  // The plugin registered last under the name does the work; -1 when there is none or it lacks
  // the entry point, else the plugin's result.
  int sendBlink(const char* discoveryName, const char* mac, const uint32_t* addresses, unsigned count);
  int updateNetCfg(const char* discoveryName, const char* userName, const char* password, uint32_t oldAddress,
                   const char* mac, const char* newMac, const NetCfgDesc& settings, const uint32_t* addresses,
                   unsigned count);
  // Routed by the record's DiscoveryProtocol text.
  int identityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count, bool enable);

 private:
  static void bindTable(DiscoveryEntry& entry);
  // The table of the entry registered last under the name, bound on first use, with the entry
  // marked in use; null, and nothing marked, when there is no such entry or it does not export
  // what the call needs. The mark is set before the registry lets go of the list, so an unload
  // running meanwhile keeps the library, and the table stays valid until teardown.
  const DiscoveryFunctionTable* useDiscovery(const std::string& name, DiscoveryCall call);

  PluginMan& owner_;
  std::list<std::shared_ptr<DiscoveryEntry>> entries_;
  mutable boost::mutex mutex_;
  char nameBuffer_[kPluginNameBufferSize] = {};  // used only under the plugin-map mutex
};

}  // namespace DevHost
