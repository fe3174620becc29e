// A tiny recording server: it hands the installed plugin folder to the deployment client, asks its
// version, lists the camera models the manager registered, and creates and releases one camera.
#include <cstdio>
#include <cstring>
#include <vector>

#include "devhost/deployment_client.h"
#include "devhost/network_camera.h"
#include "devhost/plugin_man.h"

int main() {
  const int loaded = InitDeploymentClientWrapper(PLUGIN_FOLDER);
  char body[256] = {};
  char type[64] = {};
  int status = 0;
  const int result =
      ProcessDeploymentClientCommand("GetVersion", "{}", nullptr, 0, body, sizeof body, type, sizeof type, &status, nullptr, 0);
  std::printf("plugins %d, GetVersion %d %d %s\n", loaded, result, status, body);

  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  std::vector<CDeviceDescr> models(manager->EnumDev(nullptr));
  manager->EnumDev(models.data());
  for (const CDeviceDescr& model : models) std::printf("model %s %s\n", model.vendor, model.model);

  INetworkCamera* camera = manager->NDeviceCreate(1, "Grandeye", "Evolution", "admin", "", 80, "127.0.0.1");
  const bool created = camera != nullptr;
  if (created) {
    std::printf("camera %s %s at %s\n", camera->GetDeviceVendor(), camera->GetDeviceModel(), camera->GetIPAddr());
    camera->Quit();
    delete camera;
  }
  FreeDeploymentClientWrapper();
  return loaded >= 3 && status == 200 && std::strcmp(body, "{\"version\":\"1.0.0.0\"}") == 0 && created ? 0 : 1;
}
