// devhostctl models [FOLDER] [--vendor V]: loads the camera plugins of the folder and lists every
// registered vendor and model with the size of its capability description; --vendor keeps the
// models of one vendor (letter case ignored), as the manager's listing filter does.
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "commands.h"
#include "devhost/plugin_man.h"

namespace devhostctl {

int cmdModels(const Args& args) {
  std::string folder;
  std::string vendor;
  bool haveFolder = false;
  bool haveVendor = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--vendor") {
      if (i + 1 >= args.size()) return fail("models: --vendor needs a vendor name");
      vendor = args[++i];
      haveVendor = true;
    } else if (arg.rfind("--vendor=", 0) == 0) {
      vendor = arg.substr(9);
      haveVendor = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return fail("models: unknown option '" + arg + "'");
    } else if (haveFolder) {
      return fail("models: at most one FOLDER expected");
    } else {
      folder = arg;
      haveFolder = true;
    }
  }
  if (!haveFolder) folder = defaultPluginFolder();
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("models: '" + folder + "' is not a readable folder");
  }

  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  manager->loadAllPlugin(folder.c_str(), kLoadCameraPlugins);
  std::vector<CDeviceDescr> models;
  if (haveVendor) {
    manager->cameraStore().enumCameraModels(models, vendor.c_str());
  } else {
    models.resize(manager->EnumDev(nullptr));
    models.resize(manager->EnumDev(models.data()));
  }
  std::printf("%-20s %-20s %s\n", "VENDOR", "MODEL", "DESCRIPTION BYTES");
  for (const CDeviceDescr& model : models) {
    std::printf("%-20s %-20s %d\n", model.vendor, model.model, static_cast<int>(model.xmlSize));
  }
  std::printf("models: %zu\n", models.size());
  DevHost::PluginMan::free_instance();
  return 0;
}

}  // namespace devhostctl
