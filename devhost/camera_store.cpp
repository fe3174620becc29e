#include "devhost/camera_store.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/plugin_abi.h"
#include "devhost/protocol_registry.h"
#include "platform/dynamic_library.h"

namespace DevHost {

namespace {
using GetDeviceVendorFn = void(DH_CDECL*)(char* buffer, int size);
using GetDeviceModelFn = void(DH_CDECL*)(char* buffer, int size);
using GetXmlDescFn = void(DH_CDECL*)(const void** data, int* size);

// Plugin texts arrive in 64-byte buffers; an unterminated one is cut at 63 characters.
void copyText(char (&target)[100], const char* source, size_t sourceSize) {
  const size_t length = strnlen(source, sourceSize - 1);
  std::memcpy(target, source, length);
  target[length] = '\0';
}
}  // namespace

CameraStore::~CameraStore() {
  boost::mutex::scoped_lock lock(mutex_);
  models_.clear();
}

CameraRef* CameraStore::GetCameraRef(const char* vendor, const char* model) {
  if (vendor == nullptr || model == nullptr) return nullptr;
  boost::mutex::scoped_lock lock(mutex_);
  for (CameraRef& ref : models_) {
    if (std::strcmp(ref.vendor, vendor) == 0 && std::strcmp(ref.model, model) == 0) return &ref;
  }
  return nullptr;
}

void CameraStore::addCameraModel(void* module, int index) {
  nameBuffer_[0] = '\0';
  auto getVendor = platform::findEntry<GetDeviceVendorFn>(module, "GetDeviceVendor");
  std::snprintf(nameBuffer_, sizeof nameBuffer_, "GetDeviceModel_%d", index);
  auto getModel = platform::findEntry<GetDeviceModelFn>(module, nameBuffer_);
  auto setProtInt = platform::findEntry<SetProtIntFn>(module, "SetProtInt");
  std::snprintf(nameBuffer_, sizeof nameBuffer_, "GetXmlDesc_%d", index);
  auto getXmlDesc = platform::findEntry<GetXmlDescFn>(module, nameBuffer_);
  if (!getVendor || !getModel || !setProtInt || !getXmlDesc) return;

  vendorBuffer_[0] = '\0';
  modelBuffer_[0] = '\0';
  getVendor(vendorBuffer_, sizeof vendorBuffer_);
  getModel(modelBuffer_, sizeof modelBuffer_);
  const void* xmlDesc = nullptr;
  int xmlSize = 0;
  getXmlDesc(&xmlDesc, &xmlSize);
  setProtInt(&owner_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);

  // Built in a list of its own so that a failed allocation leaves the store as it was.
  std::list<CameraRef> added(1);
  CameraRef& ref = added.front();
  copyText(ref.vendor, vendorBuffer_, sizeof vendorBuffer_);
  copyText(ref.model, modelBuffer_, sizeof modelBuffer_);
  ref.modelIndex = static_cast<uint8_t>(index);
  ref.xmlDesc = xmlDesc;
  ref.xmlSize = xmlSize;
  ref.module = module;
  boost::mutex::scoped_lock lock(mutex_);
  models_.splice(models_.end(), added);
}

bool CameraStore::removePluginModels(void* module) {
  boost::mutex::scoped_lock lock(mutex_);
  int64_t inUse = 0;
  for (CameraRef& ref : models_) {
    if (ref.module != module) continue;
    boost::mutex::scoped_lock refLock(ref.mutex);
    inUse += ref.useCount;
  }
  if (inUse != 0) return false;
  models_.remove_if([module](const CameraRef& ref) { return ref.module == module; });
  return true;
}

size_t CameraStore::modelCount(void* module) const {
  boost::mutex::scoped_lock lock(mutex_);
  if (module == nullptr) return models_.size();
  size_t count = 0;
  for (const CameraRef& ref : models_) count += ref.module == module ? 1 : 0;
  return count;
}

bool CameraStore::removeModelsFrom(size_t first) {
  boost::mutex::scoped_lock lock(mutex_);
  if (first >= models_.size()) return true;
  auto begin = std::next(models_.begin(), static_cast<std::ptrdiff_t>(first));
  for (auto it = begin; it != models_.end(); ++it) {
    boost::mutex::scoped_lock refLock(it->mutex);
    if (it->useCount != 0) return false;
  }
  models_.erase(begin, models_.end());
  return true;
}

}  // namespace DevHost
