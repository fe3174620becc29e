#include "devhost/plugin.h"

#include <cstddef>

#include "devhost/plugin_man.h"
#include "platform/dynamic_library.h"
#include "platform/utf8_text.h"

namespace DevHost {

Plugin::Plugin(const std::string& path) { load(platform::cleanUtf8(path)); }

Plugin::Plugin(SystemPath path) { load(path.bytes); }

void Plugin::load(const std::string& systemPath) {
  // Hosts build these objects themselves: the field order is fixed.
  static_assert(offsetof(Plugin, module_) == 0 && offsetof(Plugin, getEngineVersion_) == sizeof(void*) &&
                    offsetof(Plugin, registerPlugin_) == 2 * sizeof(void*) &&
                    offsetof(Plugin, useCount_) == 3 * sizeof(void*) && offsetof(Plugin, type_) == 4 * sizeof(void*) &&
                    offsetof(Plugin, count_) == 4 * sizeof(void*) + 1,
                "DevHost::Plugin layout");
  module_ = platform::loadLibrary(systemPath);
  if (module_ == nullptr) return;
  try {
    getEngineVersion_ = platform::findEntry<GetEngineVersionFn>(module_, "getEngineVersion");
    registerPlugin_ = platform::findEntry<RegisterPluginFn>(module_, "registerPlugin");
    if (getEngineVersion_ != nullptr && registerPlugin_ != nullptr) {
      useCount_ = new int32_t(1);
      return;
    }
  } catch (...) {
    platform::freeLibrary(module_);
    module_ = nullptr;
    throw;
  }
  platform::freeLibrary(module_);
  module_ = nullptr;
  getEngineVersion_ = nullptr;
  registerPlugin_ = nullptr;
}

Plugin::Plugin(const Plugin& other)
    : module_(other.module_),
      getEngineVersion_(other.getEngineVersion_),
      registerPlugin_(other.registerPlugin_),
      useCount_(other.useCount_),
      type_(other.type_),
      count_(other.count_) {
  if (useCount_ != nullptr) ++*useCount_;
}

Plugin::~Plugin() { release(); }

void Plugin::release() {
  if (module_ == nullptr) return;
  if (--*useCount_ == 0) {
    delete useCount_;
    platform::freeLibrary(module_);
  }
  module_ = nullptr;
  useCount_ = nullptr;
}

int Plugin::getEngineVersion() const { return getEngineVersion_(); }

bool Plugin::registerWith(PluginMan& manager, RegistrationOwner owner) {
  if (getEngineVersion() != kPluginEngineVersion) return false;
  registerPlugin_(&type_, &count_);
  switch (type_) {
    case kProtocolPlugin:
      count_ = 1;
      manager.protocolRegistry().loadProtocolPlugin(module_, owner);
      return true;
    case kCameraPlugin: {
      CameraStore& store = manager.cameraStore();
      try {
        for (int index = 0; index < count_; ++index) store.addCameraModel(module_, index, owner);
      } catch (...) {
        // The library is about to be freed: models it registered must not stay behind. A model
        // that a host already took into use cannot be dropped, so then the library stays loaded.
        if (!store.removePluginModels(owner)) platform::pinLibrary(module_);
        throw;
      }
      return true;
    }
    case kDiscoveryPlugin:
      count_ = 1;
      manager.discoveryRegistry().loadDiscoveryPlugin(module_, owner);
      return true;
    default:
      return false;
  }
}

bool Plugin::unregisterFrom(PluginMan& manager, RegistrationOwner owner) {
  switch (type_) {
    case kProtocolPlugin:
      return manager.protocolRegistry().unloadProtocolPlugin(owner);
    case kCameraPlugin:
      return manager.cameraStore().removePluginModels(owner);
    case kDiscoveryPlugin:
      return manager.discoveryRegistry().unloadDiscoveryPlugin(owner);
    default:
      return true;
  }
}

}  // namespace DevHost
