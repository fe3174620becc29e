#pragma once
// The table of camera models offered by the loaded camera plugins, one entry per model.
#include <boost/thread/mutex.hpp>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "common/camera_model_record.h"
#include "devhost/registration_owner.h"
#include "platform/calling_convention.h"

struct CameraFunctionTable;
class INetworkCamera;

namespace DevHost {

class PluginMan;

// One model of one camera plugin. Hosts receive the address of this record, so the field order
// is part of the library's interface.
struct CameraRef {
  CameraRef() = default;
  // A copy carries every field but has a mutex of its own.
  CameraRef(const CameraRef& other);
  CameraRef& operator=(const CameraRef&) = delete;
  // Deletes the table when no camera holds it.
  ~CameraRef();

  // Entries are equal when the same library offers them.
  bool operator==(const CameraRef& other) const { return module == other.module; }

  // The model's table, bound on the first acquisition after none was held; null when the plugin
  // lacks an entry point (nothing is kept, the next acquisition binds anew).
  DH_INTERNAL CameraFunctionTable* acquireFunctionTable();
  // Gives one acquisition back; the last one deletes the table.
  DH_INTERNAL void releaseFunctionTable();
  // Acquisitions not yet given back.
  DH_INTERNAL int32_t usersNow();

  char vendor[100] = {};
  char model[100] = {};
  uint8_t modelIndex = 0;
  const void* xmlDesc = nullptr;        // points into the plugin's memory, never copied here
  int32_t xmlSize = 0;
  void* module = nullptr;               // the plugin library that offers the model
  CameraFunctionTable* functionTable = nullptr;
  int32_t useCount = 0;                 // acquisitions of functionTable not yet released
  boost::mutex mutex;                   // guards functionTable and useCount
};

class CameraStore {
 public:
  explicit CameraStore(PluginMan& owner) : owner_(owner) {}
  DH_EXPORT ~CameraStore();
  CameraStore(const CameraStore&) = delete;
  CameraStore& operator=(const CameraStore&) = delete;

  // The first model registered with exactly this vendor and model text, or null.
  DH_EXPORT CameraRef* GetCameraRef(const char* vendor, const char* model);
  // Appends one record per model in registration order; a non-null filter keeps the models whose
  // vendor text equals it without regard to letter case.
  DH_EXPORT void enumCameraModels(std::vector<CDeviceDescr>& out, const char* vendorFilter);

  // Registers model `index` of a camera plugin for `owner`; a model whose entry points are
  // missing is left out silently. Exceptions from the plugin pass on with the store unchanged.
  DH_INTERNAL void addCameraModel(void* module, int index, RegistrationOwner owner);
  // Removes every model `owner` registered; false, with nothing removed, while one is in use.
  // Models of the same library registered by another owner stay.
  DH_INTERNAL bool removePluginModels(RegistrationOwner owner);

  // Vendor and model texts of every model whose vendor matches as the listing filter does,
  // copied under the store's mutex: unlike the listing's pointers they stay valid when the
  // models are removed meanwhile.
  DH_INTERNAL std::vector<std::pair<std::string, std::string>> copyModelNames(const char* vendorFilter);

  // Creates a camera of the first model registered under this vendor and model, or null when
  // there is none, its plugin lacks an entry point, or the plugin's factory throws.
  DH_INTERNAL INetworkCamera* createCamera(uint32_t id, const char* vendor, const char* model, const char* user,
                                           const char* password, uint16_t port, const char* address);

  // When set, createCamera calls it between finding the model and acquiring its table, so that a
  // test can hold creation exactly there while another thread tries to remove the model.
  DH_INTERNAL static void (*afterLookupForTests)();

  // Number of registered models, of one library or (null) of all.
  DH_INTERNAL size_t modelCount(void* module = nullptr) const;

 private:
  // A model with the loading that registered it; the host sees only `ref`.
  struct ModelEntry {
    CameraRef ref;
    RegistrationOwner owner = 0;
  };

  // The first entry with exactly this vendor and model; the store's mutex is held.
  CameraRef* findLocked(const char* vendor, const char* model);

  PluginMan& owner_;
  std::list<ModelEntry> models_;  // registration order; addresses stay put while listed
  mutable boost::mutex mutex_;
  // Registrations run one at a time under the plugin-map mutex, so these are shared.
  char nameBuffer_[64] = {};
  char vendorBuffer_[64] = {};
  char modelBuffer_[64] = {};
};

}  // namespace DevHost
