#include "devhost/vendor_model_map.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "devhost/deployment_settings.h"
#include "devhost/plugin_man.h"
#include "devhost/scan_results.h"

namespace DevHost {

namespace {

// The vendor and internal model buffers are 100 bytes.
constexpr size_t kNameBufferSize = 100;

void copyName(char* out, const char* text) { std::snprintf(out, kNameBufferSize, "%s", text != nullptr ? text : ""); }

bool contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

}  // namespace

void PluginMan::GetInternalModel(char* model, char* vendor, char* internalModel, int /*size*/) {
  if (vendor == nullptr || internalModel == nullptr) return;
  const char* outside = model != nullptr ? model : "";
  // The vendor text may come without its NUL within the buffer; read at most the buffer.
  char vendorIn[kNameBufferSize];
  std::memcpy(vendorIn, vendor, strnlen(vendor, kNameBufferSize - 1));
  vendorIn[strnlen(vendor, kNameBufferSize - 1)] = '\0';

  // Copies, not the listing's pointers: an unload running meanwhile frees the model entries.
  const std::vector<std::pair<std::string, std::string>> models = cameraStore_.copyModelNames(vendorIn);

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
  copyName(vendor, models.front().first.c_str());
  copyName(internalModel, models.front().second.c_str());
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
    // Without configured codes there is no maker family to name: the registered model stays.
    const std::shared_ptr<const DeploymentSettings> settings = deploymentSettings();
    const std::vector<std::string>& codes = settings->makerModelCodes;
    if (codes.size() == 2) copyName(internalModel, (contains(outside, codes[1].c_str()) ? codes[1] : codes[0]).c_str());
  } else {
    for (const auto& [registeredVendor, registeredModel] : models) {
      if (registeredModel == outside) {
        copyName(internalModel, registeredModel.c_str());
        break;
      }
    }
  }
}

}  // namespace DevHost
