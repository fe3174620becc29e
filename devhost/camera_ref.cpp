#include "devhost/camera_ref.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "devhost/camera_function_table.h"

namespace DevHost {

static_assert(offsetof(CameraRef, vendor) == 0, "a camera's vendor text is the address of its model entry");

namespace {

void copyText(char (&to)[100], const char* from) {
  if (from == nullptr) from = "";
  std::size_t n = strnlen(from, sizeof to - 1);
  std::memcpy(to, from, n);
  std::memset(to + n, 0, sizeof to - n);
}

}  // namespace

CameraRef::CameraRef(const char* vendorText, const char* modelText, int index, const void* description,
                     int32_t descriptionSize, void* library)
    : modelIndex(static_cast<uint8_t>(index)),
      xmlDesc(description),
      xmlSize(descriptionSize),
      module(library),
      functionTable(nullptr),
      useCount(0) {
  copyText(vendor, vendorText);
  copyText(model, modelText);
}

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

CameraRef& CameraRef::operator=(const CameraRef& other) {
  if (this != &other) {
    std::memcpy(vendor, other.vendor, sizeof vendor);
    std::memcpy(model, other.model, sizeof model);
    modelIndex = other.modelIndex;
    xmlDesc = other.xmlDesc;
    xmlSize = other.xmlSize;
    module = other.module;
    functionTable = other.functionTable;
    useCount = other.useCount;
  }
  return *this;
}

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
  if (useCount <= 0) return;  // never below zero: a stray release must not free a table in use
  if (--useCount == 0) {
    delete functionTable;
    functionTable = nullptr;
  }
}

int32_t CameraRef::usersNow() {
  boost::mutex::scoped_lock lock(mutex);
  return useCount;
}

}  // namespace DevHost
