#include "devhost/camera_store.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/camera_abi.h"
#include "common/plugin_abi.h"
#include "devhost/camera_function_table.h"
#include "devhost/net_camera.h"
#include "devhost/protocol_registry.h"
#include "platform/dynamic_library.h"

namespace DevHost {

namespace {

// Plugin texts arrive in 64-byte buffers; an unterminated one is cut at 63 characters.
void copyText(char (&target)[100], const char* source, size_t sourceSize) {
  const size_t length = strnlen(source, sourceSize - 1);
  std::memcpy(target, source, length);
  target[length] = '\0';
}
}  // namespace

CameraRef::CameraRef(const CameraRef& other)
    : modelIndex(other.modelIndex),
      xmlDesc(other.xmlDesc),
      xmlSize(other.xmlSize),
      module(other.module),
      functionTable(other.functionTable),
      useCount(other.useCount) {
  std::memcpy(vendor, other.vendor, sizeof vendor);
  std::memcpy(model, other.model, sizeof model);
}

void (*CameraStore::afterLookupForTests)() = nullptr;

CameraRef::~CameraRef() {
  if (useCount == 0) delete functionTable;
}

CameraFunctionTable* CameraRef::acquireFunctionTable() {
  boost::mutex::scoped_lock lock(mutex);
  if (functionTable != nullptr) {
    ++useCount;
    return functionTable;
  }
  auto table = std::make_unique<CameraFunctionTable>();
  bindCameraFunctionTable(*table, module, modelIndex);
  if (!table->valid) return nullptr;
  functionTable = table.release();
  ++useCount;
  return functionTable;
}

void CameraRef::releaseFunctionTable() {
  boost::mutex::scoped_lock lock(mutex);
  if (useCount <= 0) return;  // a stray release must not free a table another camera holds
  if (--useCount == 0) {
    delete functionTable;
    functionTable = nullptr;
  }
}

int32_t CameraRef::usersNow() {
  boost::mutex::scoped_lock lock(mutex);
  return useCount;
}

CameraStore::~CameraStore() {
  boost::mutex::scoped_lock lock(mutex_);
  // A model still in use has a camera that was destroyed without Quit: its device, and any thread
  // of it, lives on in the plugin, whose library must therefore outlast the manager.
  for (ModelEntry& entry : models_) {
    if (entry.ref.usersNow() != 0) platform::pinLibrary(entry.ref.module);
  }
  models_.clear();
}

CameraRef* CameraStore::findLocked(const char* vendor, const char* model) {
  if (vendor == nullptr || model == nullptr) return nullptr;
  for (ModelEntry& entry : models_) {
    if (std::strcmp(entry.ref.vendor, vendor) == 0 && std::strcmp(entry.ref.model, model) == 0) return &entry.ref;
  }
  return nullptr;
}

CameraRef* CameraStore::GetCameraRef(const char* vendor, const char* model) {
  boost::mutex::scoped_lock lock(mutex_);
  return findLocked(vendor, model);
}

namespace {
// Vendor texts compared as the listing filter does: lower-cased, each cut to 99 characters.
bool sameVendorIgnoringCase(const char* filter, const char* vendor) {
  constexpr size_t kLimit = 99;
  const size_t filterLength = strnlen(filter, kLimit);
  const size_t vendorLength = strnlen(vendor, kLimit);
  if (filterLength != vendorLength) return false;
  for (size_t i = 0; i < filterLength; ++i) {
    if (std::tolower(static_cast<unsigned char>(filter[i])) != std::tolower(static_cast<unsigned char>(vendor[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

void CameraStore::enumCameraModels(std::vector<CDeviceDescr>& out, const char* vendorFilter) {
  boost::mutex::scoped_lock lock(mutex_);
  for (const ModelEntry& entry : models_) {
    const CameraRef& ref = entry.ref;
    if (vendorFilter != nullptr && !sameVendorIgnoringCase(vendorFilter, ref.vendor)) continue;
    out.push_back(CDeviceDescr{ref.vendor, ref.model, ref.xmlDesc, ref.xmlSize});
  }
}

std::vector<std::pair<std::string, std::string>> CameraStore::copyModelNames(const char* vendorFilter) {
  std::vector<std::pair<std::string, std::string>> names;
  boost::mutex::scoped_lock lock(mutex_);
  for (const ModelEntry& entry : models_) {
    if (vendorFilter != nullptr && !sameVendorIgnoringCase(vendorFilter, entry.ref.vendor)) continue;
    names.emplace_back(entry.ref.vendor, entry.ref.model);
  }
  return names;
}

INetworkCamera* CameraStore::createCamera(uint32_t id, const char* vendor, const char* model, const char* user,
                                          const char* password, uint16_t port, const char* address) {
  CameraRef* ref = nullptr;
  CameraFunctionTable* table = nullptr;
  try {
    boost::mutex::scoped_lock lock(mutex_);
    ref = findLocked(vendor, model);
    if (ref == nullptr) return nullptr;
    if (afterLookupForTests != nullptr) afterLookupForTests();
    // Acquired before the store is unlocked: removal counts the users under the same lock, so it
    // either ran before (and the entry is gone) or sees this acquisition and keeps the entry and
    // its library while the camera lives.
    table = ref->acquireFunctionTable();
  } catch (...) {
    return nullptr;
  }
  if (table == nullptr) return nullptr;

  CameraHandle handle = nullptr;
  try {
    handle = table->createDevice(id, user, password, port, address);
  } catch (...) {
    ref->releaseFunctionTable();
    return nullptr;
  }
  try {
    return CNetCamera::create(table, handle, ref);
  } catch (...) {
    // No camera object will ever quit this device: quit it here, before the model is given back.
    if (handle != nullptr) table->Quit(handle);
    ref->releaseFunctionTable();
    return nullptr;
  }
}

void CameraStore::addCameraModel(void* module, int index, RegistrationOwner owner) {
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
  int32_t xmlSize = 0;
  getXmlDesc(&xmlDesc, &xmlSize);
  setProtInt(&owner_, &ProtocolRegistry::acquireProtocol, &ProtocolRegistry::releaseProtocol);

  // Built in a list of its own so that a failed allocation leaves the store as it was.
  std::list<ModelEntry> added(1);
  added.front().owner = owner;
  CameraRef& ref = added.front().ref;
  copyText(ref.vendor, vendorBuffer_, sizeof vendorBuffer_);
  copyText(ref.model, modelBuffer_, sizeof modelBuffer_);
  ref.modelIndex = static_cast<uint8_t>(index);
  ref.xmlDesc = xmlDesc;
  ref.xmlSize = xmlSize;
  ref.module = module;
  boost::mutex::scoped_lock lock(mutex_);
  models_.splice(models_.end(), added);
}

bool CameraStore::removePluginModels(RegistrationOwner owner) {
  boost::mutex::scoped_lock lock(mutex_);
  // A camera holds the model of the loading it was made from, and that loading's reference
  // keeps the library mapped: only this owner's models count.
  int64_t inUse = 0;
  for (ModelEntry& entry : models_) {
    if (entry.owner != owner) continue;
    boost::mutex::scoped_lock refLock(entry.ref.mutex);
    inUse += entry.ref.useCount;
  }
  if (inUse != 0) return false;
  models_.remove_if([owner](const ModelEntry& entry) { return entry.owner == owner; });
  return true;
}

size_t CameraStore::modelCount(void* module) const {
  boost::mutex::scoped_lock lock(mutex_);
  if (module == nullptr) return models_.size();
  size_t count = 0;
  for (const ModelEntry& entry : models_) count += entry.ref.module == module ? 1 : 0;
  return count;
}

}  // namespace DevHost
