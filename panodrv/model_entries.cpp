// The entry points through which the manager lists this plugin's vendor and models and reads
// each model's capability description.
#include <cstring>

#include "common/plugin_abi.h"
#include "panodrv/model_descriptions.h"

namespace {

// The texts are far shorter than the 64 bytes the manager hands over.
void writeText(char* buffer, const char* text) {
  if (buffer != nullptr) std::memcpy(buffer, text, std::strlen(text) + 1);
}

void writeDescription(int index, const void** data, int* size) {
  const panodrv::ModelDescription description = panodrv::modelDescription(index);
  if (data != nullptr) *data = description.data;
  if (size != nullptr) *size = description.size;
}

}  // namespace

DH_ENTRY void DH_CDECL GetDeviceVendor(char* buffer) { writeText(buffer, panodrv::kVendorName); }

DH_ENTRY void DH_CDECL GetDeviceModel_0(char* buffer) { writeText(buffer, panodrv::kModels[0].name); }
DH_ENTRY void DH_CDECL GetDeviceModel_1(char* buffer) { writeText(buffer, panodrv::kModels[1].name); }
DH_ENTRY void DH_CDECL GetDeviceModel_2(char* buffer) { writeText(buffer, panodrv::kModels[2].name); }

DH_ENTRY int DH_CDECL GetXmlDesc_0(const void** data, int* size) {
  writeDescription(0, data, size);
  return 0;
}
DH_ENTRY int DH_CDECL GetXmlDesc_1(const void** data, int* size) {
  writeDescription(1, data, size);
  return 0;
}
DH_ENTRY int DH_CDECL GetXmlDesc_2(const void** data, int* size) {
  writeDescription(2, data, size);
  return 0;
}
