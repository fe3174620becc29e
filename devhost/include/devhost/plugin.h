#pragma once
// One loaded plugin library with its two common entry points. Copies share the library through
// a use count; the last copy to go frees it. The layout is shared with hosts that build their
// own objects, so the field order and widths must not change.
#include <cstdint>
#include <string>

#include "common/plugin_abi.h"
#include "devhost/registration_owner.h"

namespace DevHost {

class PluginMan;

class Plugin {
 public:
  // Loads the library and binds getEngineVersion and registerPlugin. When the library cannot
  // be loaded or lacks either entry point, the object holds no library. Bytes of the path that
  // are not valid UTF-8 are dropped before it reaches the system.
  DH_EXPORT explicit Plugin(const std::string& path);
  // A path exactly as the system spells it (a folder search's entry), used unchanged.
  struct SystemPath {
    const std::string& bytes;
  };
  DH_INTERNAL explicit Plugin(SystemPath path);
  DH_EXPORT Plugin(const Plugin& other);
  DH_EXPORT ~Plugin();
  // Sharing by assignment is not offered: copies are made by construction only.
  Plugin& operator=(const Plugin&) = delete;

  // Only for an object that holds a library.
  DH_EXPORT int getEngineVersion() const;

  bool holdsLibrary() const { return module_ != nullptr; }
  void* module() const { return module_; }
  uint8_t type() const { return type_; }
  uint8_t count() const { return count_; }

  // Version test, registerPlugin, and registration with the registry of the reported type, with
  // `owner` as the owner of every registration made.
  DH_INTERNAL bool registerWith(PluginMan& manager, RegistrationOwner owner);
  // Removal of what `owner` registered from the registry of its type; false when that registry
  // refuses.
  DH_INTERNAL bool unregisterFrom(PluginMan& manager, RegistrationOwner owner);

 private:
  DH_INTERNAL void load(const std::string& systemPath);
  DH_INTERNAL void release();

  void* module_ = nullptr;
  GetEngineVersionFn getEngineVersion_ = nullptr;
  RegisterPluginFn registerPlugin_ = nullptr;
  int32_t* useCount_ = nullptr;  // shared by all copies; only touched under the plugin-map mutex
  uint8_t type_ = 0;
  uint8_t count_ = 0;
};

}  // namespace DevHost
