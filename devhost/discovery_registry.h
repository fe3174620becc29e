#pragma once
// The loaded discovery plugins, in registration order, under the names they report.
#include <boost/thread/mutex.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/plugin_abi.h"

namespace DevHost {

class PluginMan;

using DReleaseFn = void(DH_CDECL*)();

// The manager's own table of a discovery library's D entry points; null where not exported.
struct DiscoveryFunctionTable {
  void* DFind = nullptr;
  DReleaseFn DRelease = nullptr;
  void* DUpdateNetCfg = nullptr;
  void* DSendBlink = nullptr;
  void* DIdentityResponseService = nullptr;
};

struct DiscoveryEntry {
  std::string name;                         // as GetDiscName reported it, at most 63 characters
  void* module = nullptr;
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

  // Asks the library for its name, hands it the protocol callbacks and appends an entry.
  // Exceptions from the plugin pass on with nothing registered.
  void loadDiscoveryPlugin(void* module);
  // True when no entry of the library remains; false once the plugin has been used.
  bool unloadDiscoveryPlugin(void* module);
  // The names of all entries, the most recently registered first.
  std::vector<std::string> listDiscoveryNames() const;

 private:
  static void bindTable(DiscoveryEntry& entry);

  PluginMan& owner_;
  std::list<std::shared_ptr<DiscoveryEntry>> entries_;
  mutable boost::mutex mutex_;
  char nameBuffer_[kPluginNameBufferSize] = {};  // used only under the plugin-map mutex
};

}  // namespace DevHost
