#include "devhost/plugin_man.h"

#include <atomic>
#include <filesystem>
#include <mutex>

#include "devhost/deployment_client.h"
#include "devhost/scan_results.h"
#include "platform/dynamic_library.h"
#include "platform/folder_search.h"
#include "platform/full_path.h"
#include "platform/utf8_text.h"

namespace DevHost {

namespace {
std::atomic<PluginMan*> g_instance{nullptr};
// Serializes only creation and destruction of the manager, so that concurrent first calls of
// get_instance make one manager. No manager lock is ever taken under it.
std::mutex g_instanceMutex;

bool admittedByFlags(uint8_t type, int flags) {
  switch (type) {
    case kProtocolPlugin: return (flags & kLoadProtocolPlugins) != 0;
    case kCameraPlugin: return (flags & kLoadCameraPlugins) != 0;
    case kDiscoveryPlugin: return (flags & kLoadDiscoveryPlugins) != 0;
    default: return false;
  }
}
}  // namespace

void PluginMan::undoRegistration(Plugin& plugin, RegistrationOwner owner) {
  // Another thread may have taken a fresh registration into use already (a camera of a model
  // just registered, a protocol table): that user points into the library, so it stays loaded.
  if (!plugin.unregisterFrom(*this, owner)) platform::pinLibrary(plugin.module());
}

PluginMan::PluginMan()
    : scanResults_(std::make_shared<ScanResultStore>(*this)),
      cameraStore_(*this),
      protocolRegistry_(*this),
      discoveryRegistry_(*this) {}

PluginMan::~PluginMan() = default;

PluginMan* PluginMan::get_instance() {
  if (PluginMan* existing = g_instance.load(std::memory_order_acquire)) return existing;
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (PluginMan* existing = g_instance.load(std::memory_order_relaxed)) return existing;
  auto* manager = new PluginMan();
  g_instance.store(manager, std::memory_order_release);
  return manager;
}

void PluginMan::free_instance() {
  PluginMan* manager = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    manager = g_instance.exchange(nullptr, std::memory_order_acq_rel);
  }
  if (manager == nullptr) return;
  forgetDeploymentClientManager(manager);
  delete manager;
}

unsigned short PluginMan::loadAllPlugin(const char* folder, int flags) {
  // The folder is listed, and its plugins are loaded, through the one full path, so the file
  // listed is the file loaded whatever ".." and symbolic links in the folder text lead to.
  std::string fullPath;
  if (!platform::resolveFullPath(folder != nullptr ? folder : "", fullPath)) return 0;
  const std::vector<std::string> names = platform::findFolderEntries(fullPath, "*.so");
  if (names.empty()) return 0;
  if (fullPath.back() != '/') fullPath += '/';
  uint32_t count = 0;
  for (const std::string& name : names) {
    // A name is used as the system listed it, also where it is not valid UTF-8: cleaning it
    // would name another file, or none.
    const std::string path = fullPath + name;
    if (loadPluginAt(path, path, flags)) ++count;
  }
  return static_cast<unsigned short>(count);
}

bool PluginMan::loadPlugin(const char* path, int flags) {
  if (path == nullptr) return false;
  return loadPluginAt(path, platform::cleanUtf8(path), flags);
}

bool PluginMan::loadPluginAt(const std::string& key, const std::string& systemPath, int flags) {
  boost::mutex::scoped_lock lock(pluginMapMutex_);
  if (plugins_.count(key) != 0) return true;
  Plugin plugin(Plugin::SystemPath{systemPath});
  if (!plugin.holdsLibrary()) return false;
  const RegistrationOwner owner = ++lastOwner_;
  if (!plugin.registerWith(*this, owner)) return false;
  if (!admittedByFlags(plugin.type(), flags)) {
    undoRegistration(plugin, owner);
    return false;
  }
  try {
    plugins_.emplace(key, LoadedPlugin{plugin, owner});
  } catch (...) {
    undoRegistration(plugin, owner);  // the library goes with `plugin`: its registrations first
    throw;
  }
  // A host that drives the plugins without the deployment client still maps the maker's models
  // by the settings beside them. They are optional: the plugin is admitted whatever comes of it.
  if (!settingsTaken_.load()) {
    try {
      std::string settingsPath, error;
      takeDeploymentSettings(std::filesystem::path(systemPath).parent_path().string(), settingsPath, error);
    } catch (...) {
    }
  }
  return true;
}

unsigned short PluginMan::unLoadPlugin(const char* path) {
  if (path == nullptr) return 1;
  boost::mutex::scoped_lock lock(pluginMapMutex_);
  auto found = plugins_.find(path);
  if (found == plugins_.end()) return 1;
  if (!found->second.plugin.unregisterFrom(*this, found->second.owner)) return 0;
  plugins_.erase(found);
  return 1;
}

std::map<std::string, uint8_t> PluginMan::loadedPluginTypes() {
  boost::mutex::scoped_lock lock(pluginMapMutex_);
  std::map<std::string, uint8_t> types;
  for (const auto& [path, loaded] : plugins_) types.emplace(path, loaded.plugin.type());
  return types;
}

}  // namespace DevHost
