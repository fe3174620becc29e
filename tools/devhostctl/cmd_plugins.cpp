// devhostctl plugins [FOLDER]: loads the folder with every plugin type admitted and lists what
// the manager kept.
#include <sys/stat.h>

#include <cstdio>

#include "commands.h"
#include "devhost/plugin_man.h"

namespace devhostctl {

namespace {
const char* typeName(uint8_t type) {
  switch (type) {
    case kCameraPlugin: return "camera";
    case kProtocolPlugin: return "protocol";
    case kDiscoveryPlugin: return "discovery";
    default: return "unknown";
  }
}
}  // namespace

int cmdPlugins(const Args& args) {
  if (args.size() > 1) return fail("plugins: at most one FOLDER expected");
  const std::string folder = args.empty() ? defaultPluginFolder() : args[0];
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("plugins: '" + folder + "' is not a readable folder");
  }

  DevHost::PluginMan* manager = DevHost::PluginMan::get_instance();
  const unsigned short loaded =
      manager->loadAllPlugin(folder.c_str(), kLoadCameraPlugins | kLoadProtocolPlugins | kLoadDiscoveryPlugins);
  for (const auto& [path, type] : manager->loadedPluginTypes()) {
    std::printf("%-9s (%u)  %s\n", typeName(type), static_cast<unsigned>(type), path.c_str());
  }
  std::printf("loadAllPlugin: %u\n", static_cast<unsigned>(loaded));
  DevHost::PluginMan::free_instance();
  return 0;
}

}  // namespace devhostctl
