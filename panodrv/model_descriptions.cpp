#include "panodrv/model_descriptions.h"

#include <climits>
#include <mutex>

#include "platform/resource.h"

namespace panodrv {
namespace {

struct DescriptionTable {
  std::mutex mutex;
  ModelDescription models[kModelCount];
};

DescriptionTable& descriptions() {
  static DescriptionTable table;
  return table;
}

}  // namespace

void loadModelDescriptions() {
  ModelDescription loaded[kModelCount];
  const platform::ModuleHandle self = platform::currentModule();
  for (int i = 0; i < kModelCount; ++i) {
    const auto resource = platform::findResource(self, kModels[i].descriptionId, kDescriptionType);
    if (!resource || resource->data == nullptr || resource->size > static_cast<std::size_t>(INT_MAX)) break;
    loaded[i].data = resource->data;
    loaded[i].size = static_cast<int>(resource->size);
  }
  DescriptionTable& table = descriptions();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (int i = 0; i < kModelCount; ++i) table.models[i] = loaded[i];
}

ModelDescription modelDescription(int index) {
  if (index < 0 || index >= kModelCount) return {};
  DescriptionTable& table = descriptions();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.models[index];
}

}  // namespace panodrv
