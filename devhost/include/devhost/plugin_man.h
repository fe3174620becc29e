#pragma once
// The process-wide plugin manager: the one object through which a host reaches the plugins.
#include <boost/thread/mutex.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devhost/camera_store.h"
#include "devhost/discovery_registry.h"
#include "devhost/plugin.h"
#include "devhost/protocol_registry.h"
#include "platform/calling_convention.h"

namespace DevHost {

class UpgradeSession;
class ScanResultStore;
struct DeploymentSettings;

class PluginMan {
 public:
  // The manager, created on the first call. Safe to call from several threads at once.
  DH_EXPORT static PluginMan* get_instance();
  // Destroys the manager with every plugin; the host's last call into it.
  DH_EXPORT static void free_instance();

  // Loads every entry of the folder that matches "*.so"; returns how many loadPlugin calls
  // returned true (already loaded libraries included), in the low 16 bits.
  DH_EXPORT unsigned short loadAllPlugin(const char* folder, int flags);
  // True when the library is loaded and admitted by the flags afterwards.
  DH_EXPORT bool loadPlugin(const char* path, int flags);
  // 1 when the path is not loaded afterwards, 0 when its registry refused.
  DH_EXPORT unsigned short unLoadPlugin(const char* path);

  // Camera models (plugin_man_cameras.cpp). EnumDev answers the number of registered models and,
  // when `models` is not null, copies every record into it (room for all of them needed).
  DH_EXPORT unsigned int EnumDev(CDeviceDescr* models);
  DH_EXPORT bool IsDeviceSupported(const char* vendor, const char* model);
  // A camera of that vendor and model, or null; the host calls Quit on it, then deletes it.
  DH_EXPORT INetworkCamera* NDeviceCreate(unsigned int id, const char* vendor, const char* model, const char* user,
                                          const char* password, unsigned short port, const char* address);

  // Discovery (plugin_man_discovery.cpp). Addresses are the local IPv4 interface addresses
  // (network byte order) the plugins work on, handed to them unchanged. Searches reach every
  // discovery plugin, newest first, and return at once: answers arrive through the callback,
  // from the plugins' threads, for as long as a plugin can answer.
  DH_EXPORT void findAllDev(DiscoveryCallback callback, void* user, const uint32_t* addresses, unsigned count);
  DH_EXPORT void findDevices(const char* text1, const char* text2, DiscoveryCallback callback, void* user,
                             const uint32_t* addresses, unsigned count);
  DH_EXPORT void findDevices(const char* text1, DiscoveryCallback callback, void* user, const uint32_t* addresses,
                             unsigned count);
  // These reach the plugin registered last under the name (for IdentityResponseService, the
  // record's DiscoveryProtocol) and answer its result, or -1 when no plugin of that name can.
  DH_EXPORT int sendBlink(const char* discoveryName, const char* mac, const uint32_t* addresses, unsigned count);
  // `reserved` is not passed on.
  DH_EXPORT int updateNetCfg(const char* discoveryName, const char* userName, const char* password,
                             uint32_t oldAddress, unsigned reserved, const char* mac, const char* newMac,
                             NetCfgDesc settings, const uint32_t* addresses, unsigned count);
  DH_EXPORT int IdentityResponseService(const DeviceDesc* desc, const uint32_t* addresses, unsigned count,
                                        bool enable);

  // Rewrites an outside vendor and model (the vendor buffer and internalModel hold 100 bytes)
  // into the vendor and model a camera plugin registered, or "Generic" (vendor_model_map.cpp).
  DH_EXPORT void GetInternalModel(char* model, char* vendor, char* internalModel, int size);

  // One deployment-client command (deployment_client.cpp): the reply goes into the host's buffers,
  // the result code is returned.
  DH_EXPORT int DeplClientCommand(std::string command, std::vector<std::pair<std::string, std::string>> params,
                                  char* data, int dataLength, char* body, int bodySize, char* contentType,
                                  int contentTypeSize, int* status, char* extra, int extraSize);

  CameraStore& cameraStore() { return cameraStore_; }
  ProtocolRegistry& protocolRegistry() { return protocolRegistry_; }
  DiscoveryRegistry& discoveryRegistry() { return discoveryRegistry_; }

  // The admitted plugins by path, for callers that list them.
  DH_INTERNAL std::map<std::string, uint8_t> loadedPluginTypes();
  DH_INTERNAL ScanResultStore& scanResults() { return *scanResults_; }
  // What the deployment client was last initialised with (default logins, the maker's model
  // codes and names); never null.
  DH_INTERNAL std::shared_ptr<const DeploymentSettings> deploymentSettings();
  // Reads the deployment settings that belong to a plugin folder (its "deployment.json", or the
  // file DEVHOST_DEPLOYMENT_SETTINGS names) and uses them; false, with `error` saying why and
  // `path` what was tried, when they cannot be read (nothing changes then).
  DH_INTERNAL bool takeDeploymentSettings(const std::string& pluginFolder, std::string& path, std::string& error);
  // Uses no settings at all until settings are taken again.
  DH_INTERNAL void dropDeploymentSettings();

 private:
  DH_INTERNAL PluginMan();
  DH_INTERNAL ~PluginMan();
  // loadPlugin with the plugin map's text and the path as it reaches the system.
  DH_INTERNAL bool loadPluginAt(const std::string& key, const std::string& systemPath, int flags);
  // Takes back the registrations of a plugin that is not kept; keeps its library loaded for good
  // when one of them is already in use.
  DH_INTERNAL void undoRegistration(Plugin& plugin, RegistrationOwner owner);
  using DeplParams = std::vector<std::pair<std::string, std::string>>;
  struct DeplReply;
  DH_INTERNAL int deplBlink(const DeplParams& params, DeplReply& reply);
  DH_INTERNAL int deplSetAddress(const DeplParams& params, DeplReply& reply);
  DH_INTERNAL int deplScan(const DeplParams& params, DeplReply& reply);
  DH_INTERNAL int deplUpgradeStart(const DeplParams& params, char* data, int dataLength, DeplReply& reply);
  DH_INTERNAL int deplUpgradeChunk(const DeplParams& params, char* data, int dataLength, DeplReply& reply);
  // Firmware upgrade sessions (upgrade_commands.cpp, upgrade_session.cpp).
  friend class UpgradeSession;
  // The camera plugins' firmware-upload result callback; `user` is the session's token.
  DH_INTERNAL static int32_t DH_STDCALL upgradeResultCallback(void* context, int32_t result, void* user);
  DH_INTERNAL void noteUpgradeResult(int32_t id, int32_t result);
  // Ends the sending of a chunk: with `next` 0 the session is taken out of the map (when it is
  // still there under that id), else it expects chunk `next`. A session taken out ends, and its
  // camera is quit, when the last holder lets it go, outside the upgrade mutex.
  DH_INTERNAL void finishUpgradeSend(int32_t id, const std::shared_ptr<UpgradeSession>& session, int32_t next,
                                     uint64_t activity);
  // Ends every session: results can no longer reach this manager, every camera is quit.
  DH_INTERNAL void endUpgradeSessions();
  PluginMan(const PluginMan&) = delete;
  PluginMan& operator=(const PluginMan&) = delete;

  // Destroyed in reverse order, which is the teardown order: discovery plugins get their
  // release call first, then the protocol and camera registrations go, then the libraries.
  std::map<int32_t, std::shared_ptr<UpgradeSession>> upgradeSessions_;
  // Discovery plugins answer searches into the store from their own threads until they are
  // released, or, without a release call, until their library is gone: it outlives both.
  std::shared_ptr<ScanResultStore> scanResults_;
  struct LoadedPlugin {
    Plugin plugin;
    RegistrationOwner owner;  // of every registration the plugin made
  };
  std::map<std::string, LoadedPlugin> plugins_;
  boost::mutex pluginMapMutex_;
  RegistrationOwner lastOwner_ = 0;  // under the plugin-map mutex
  // Whether deployment settings were read; until then every admitted plugin's folder is tried.
  std::atomic<bool> settingsTaken_{false};
  CameraStore cameraStore_;
  ProtocolRegistry protocolRegistry_;
  DiscoveryRegistry discoveryRegistry_;
  int32_t upgradeCounter_ = 0;
  boost::mutex upgradeMutex_;
  boost::mutex scanMutex_;
  // Declared last, so destroyed first: the upgrade sessions end, and quit their cameras, while
  // the camera plugins that serve them are still loaded.
  struct UpgradeTeardown {
    PluginMan* manager;
    DH_INTERNAL ~UpgradeTeardown();
  };
  UpgradeTeardown upgradeTeardown_{this};
};

}  // namespace DevHost
