#pragma once
// The camera models this plugin serves and their capability descriptions, which travel inside the
// library as resources of type "XMLFILE".
#include <cstddef>

namespace panodrv {

constexpr const char kVendorName[] = "Grandeye";

struct ModelInfo {
  const char* name;       // model text the manager lists
  unsigned descriptionId;  // resource id of its capability description
};

// By model index: the number in the names of the model's entry points.
constexpr ModelInfo kModels[] = {
    {"Halocam", 103},
    {"Evo-Mini", 105},
    {"Evolution", 106},
};
constexpr int kModelCount = static_cast<int>(sizeof(kModels) / sizeof(kModels[0]));

constexpr const char kDescriptionType[] = "XMLFILE";

struct ModelDescription {
  const void* data = nullptr;  // into the library's own read-only resource, not zero-terminated
  int size = 0;
};

// Loads the descriptions in model order from the library's own resources and stops at the first
// that is missing: the models before it keep theirs, the rest have none.
void loadModelDescriptions();

// Null and 0 before loadModelDescriptions(), for a model whose description did not load, and for
// an index out of range.
ModelDescription modelDescription(int index);

}  // namespace panodrv
