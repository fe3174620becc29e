#include "devhost/vendor_model_map.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "devhost/plugin_man.h"

namespace DevHost {

namespace {

// The maker's camera models that take firmware through the maker's own upload port.
constexpr const char* const kMakerModelNames[15] = {
    "BVC-2100", "BVC-2110", "BVC-2200", "BVC-2210", "BVC-3100", "BVC-3200", "BVC-4100", "BVC-4200",
    "BVN-1100", "BVN-1200", "BVN-2100", "BVN-2200", "BVN-3100", "BVN-3200", "BVN-4100"};

// The vendor and internal model buffers are 100 bytes.
constexpr size_t kNameBufferSize = 100;

void copyName(char* out, const char* text) { std::snprintf(out, kNameBufferSize, "%s", text != nullptr ? text : ""); }

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

bool isMakerModelName(const char* model) {
  if (model == nullptr) return false;
  for (const char* name : kMakerModelNames) {
    if (std::strcmp(model, name) == 0) return true;
  }
  return false;
}

void PluginMan::GetInternalModel(char* model, char* vendor, char* internalModel, int /*size*/) {
  if (vendor == nullptr || internalModel == nullptr) return;
  const char* outside = model != nullptr ? model : "";
  // The vendor text may come without its NUL within the buffer; read at most the buffer.
  char vendorIn[kNameBufferSize];
  std::memcpy(vendorIn, vendor, strnlen(vendor, kNameBufferSize - 1));
  vendorIn[strnlen(vendor, kNameBufferSize - 1)] = '\0';

  std::vector<CDeviceDescr> models;
  cameraStore_.enumCameraModels(models, vendorIn);

  if (std::strcmp(vendorIn, "Oncam") == 0) {
    if (contains(outside, "EVO-05L")) {
      copyName(internalModel, "Evo-Mini");
    } else if (contains(outside, "EVO")) {
      copyName(internalModel, "Evolution");
    } else {
      copyName(internalModel, "Halocam");
    }
    return;
  }
  if (models.empty()) {
    copyName(vendor, "Generic");
    copyName(internalModel, "Generic");
    return;
  }
  copyName(vendor, models.front().vendor);
  copyName(internalModel, models.front().model);
  if (models.size() == 1) return;

  if (std::strcmp(vendor, "Samsung") == 0) {
    copyName(internalModel, "Techwin");
  } else if (std::strcmp(vendor, "Axis") == 0) {
    for (const char* part : {"PTZ", "ptz", "Ptz", "232", "5532"}) {
      if (contains(outside, part)) {
        copyName(internalModel, "Dome");
        break;
      }
    }
    for (const char* part : {"240", "241", "243", "Q74"}) {
      if (contains(outside, part)) {
        copyName(internalModel, "Encoders");
        break;
      }
    }
  } else if (std::strcmp(vendor, "Sony") == 0) {
    if (contains(outside, "SNC-R")) copyName(internalModel, "Dome");
  } else if (std::strcmp(vendor, "Sentry 360") == 0) {
    if (contains(outside, "IS-DM")) {
      copyName(internalModel, "Dome");
    } else if (contains(outside, "IS-IP") &&
               !(contains(outside, "IS-IP2") && contains(outside, "IS-IP19") && contains(outside, "IS-IP12") &&
                 contains(outside, "IS-IP30"))) {
      copyName(internalModel, "Pro");
    }
  } else if (std::strcmp(vendor, BrisvaleD) == 0) {
    copyName(internalModel, contains(outside, kMakerModelCodes[1]) ? kMakerModelCodes[1] : kMakerModelCodes[0]);
  } else {
    for (const CDeviceDescr& entry : models) {
      if (std::strcmp(outside, entry.model) == 0) {
        copyName(internalModel, entry.model);
        break;
      }
    }
  }
}

}  // namespace DevHost
