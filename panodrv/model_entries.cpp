// The entry points through which the manager lists this plugin's vendor and models and reads
// each model's capability description.
#include <cstring>
#include <type_traits>

#include "common/camera_abi.h"
#include "panodrv/model_descriptions.h"

namespace {

// Text and terminator, cut to the caller's buffer (the manager's holds 64 bytes, far more than
// any of the texts).
void writeText(char* buffer, int32_t size, const char* text) {
  if (buffer == nullptr || size <= 0) return;
  std::size_t length = std::strlen(text);
  if (length > static_cast<std::size_t>(size) - 1) length = static_cast<std::size_t>(size) - 1;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
}

int32_t writeDescription(int index, const void** data, int32_t* size) {
  const panodrv::ModelDescription description = panodrv::modelDescription(index);
  if (data != nullptr) *data = description.data;
  if (size != nullptr) *size = description.size;
  return 0;
}

}  // namespace

DH_ENTRY void DH_CDECL GetDeviceVendor(char* buffer, int32_t size) {
  writeText(buffer, size, panodrv::kVendorName);
}

DH_ENTRY void DH_CDECL GetDeviceModel_0(char* buffer, int32_t size) {
  writeText(buffer, size, panodrv::kModels[0].name);
}
DH_ENTRY void DH_CDECL GetDeviceModel_1(char* buffer, int32_t size) {
  writeText(buffer, size, panodrv::kModels[1].name);
}
DH_ENTRY void DH_CDECL GetDeviceModel_2(char* buffer, int32_t size) {
  writeText(buffer, size, panodrv::kModels[2].name);
}

DH_ENTRY int32_t DH_CDECL GetXmlDesc_0(const void** data, int32_t* size) { return writeDescription(0, data, size); }
DH_ENTRY int32_t DH_CDECL GetXmlDesc_1(const void** data, int32_t* size) { return writeDescription(1, data, size); }
DH_ENTRY int32_t DH_CDECL GetXmlDesc_2(const void** data, int32_t* size) { return writeDescription(2, data, size); }

static_assert(std::is_same_v<decltype(&GetDeviceVendor), GetDeviceVendorFn>);
static_assert(std::is_same_v<decltype(&GetDeviceModel_0), GetDeviceModelFn>);
static_assert(std::is_same_v<decltype(&GetDeviceModel_1), GetDeviceModelFn>);
static_assert(std::is_same_v<decltype(&GetDeviceModel_2), GetDeviceModelFn>);
static_assert(std::is_same_v<decltype(&GetXmlDesc_0), GetXmlDescFn>);
static_assert(std::is_same_v<decltype(&GetXmlDesc_1), GetXmlDescFn>);
static_assert(std::is_same_v<decltype(&GetXmlDesc_2), GetXmlDescFn>);
static_assert(panodrv::kModelCount == 3, "one set of model entry points per model");
