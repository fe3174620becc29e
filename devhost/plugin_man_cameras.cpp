// The manager's camera operations: listing and looking up models, creating cameras.
#include <algorithm>
#include <vector>

#include "devhost/plugin_man.h"

namespace DevHost {

unsigned int PluginMan::EnumDev(CDeviceDescr* models) {
  std::vector<CDeviceDescr> listed;
  cameraStore_.enumCameraModels(listed, nullptr);
  if (models != nullptr) std::copy(listed.begin(), listed.end(), models);
  return static_cast<unsigned int>(listed.size());
}

bool PluginMan::IsDeviceSupported(const char* vendor, const char* model) {
  return cameraStore_.GetCameraRef(vendor, model) != nullptr;
}

INetworkCamera* PluginMan::NDeviceCreate(unsigned int id, const char* vendor, const char* model, const char* user,
                                         const char* password, unsigned short port, const char* address) {
  return cameraStore_.createCamera(id, vendor, model, user, password, port, address);
}

}  // namespace DevHost
