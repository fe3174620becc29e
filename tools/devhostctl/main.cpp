// devhostctl: drives the plugin manager as a recording server would.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands.h"
#include "options.h"

namespace devhostctl {

// The folder is found from where the executable lies, so that an installed copy never looks into
// the tree it was built in: first the installed layout's folder, then the build's.
const char* defaultPluginFolder() {
  static const std::string folder = [] {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    const fs::path here = error ? fs::path(".") : executable.parent_path();
    const fs::path installed = (here / DEVHOSTCTL_INSTALLED_PLUGIN_DIR).lexically_normal();
    const fs::path built = (here / DEVHOSTCTL_BUILD_PLUGIN_DIR).lexically_normal();
    if (!fs::is_directory(installed, error) && fs::is_directory(built, error)) return built.string();
    return installed.string();
  }();
  return folder.c_str();
}

int fail(const std::string& message) {
  std::fprintf(stderr, "devhostctl: %s\n", message.c_str());
  return 1;
}

namespace {

struct Command {
  const char* name;
  const char* usage;
  int (*run)(const Args&);
};

// One line per subcommand.
const Command kCommands[] = {
    {"plugins", "plugins [FOLDER]    load every plugin of FOLDER and list the admitted ones", cmdPlugins},
    {"models", "models [FOLDER] [--vendor V]  list every camera vendor and model with its description size", cmdModels},
    {"camera", "camera --address HOST[:PORT] [--vendor V] [--model M] [--user U] [--password P] [--seconds N]  stream, watch and steer one camera", cmdCamera},
    {"scan", "scan --interface ADDR [--seconds N] [--json]  list the devices the discovery plugins find through a local address", cmdScan},
    {"blink", "blink --interface ADDR --mac MAC [--protocol TQLX]  make one device signal itself", cmdBlink},
    {"set-address", "set-address --interface ADDR --mac MAC --old-ip A --ip B --netmask M [--gateway G] [--dhcp] [--name N] --user U [--password P]  send a device new network settings", cmdSetAddress},
    {"upgrade", "upgrade --vendor V --model M --address A[:PORT] --user U [--password P] FILE [--chunk-size BYTES]  upload firmware to a camera", cmdUpgrade},
};

void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: devhostctl COMMAND [ARGS]\ncommands:\n");
  for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.usage);
  std::fprintf(out, "FOLDER defaults to %s; every command but plugins and models takes it as --folder F\n",
               defaultPluginFolder());
  std::fprintf(out, "a password may come from %s instead of --password\n", kPasswordVariable);
}

}  // namespace
}  // namespace devhostctl

int main(int argc, char** argv) {
  using namespace devhostctl;
  const Args args(argv + 1, argv + argc);
  hidePasswordArguments(argc, argv);
  if (argc < 2) {
    printUsage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "help") == 0) {
    printUsage(stdout);
    return 0;
  }
  for (const Command& command : kCommands) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    try {
      return command.run(Args(args.begin() + 1, args.end()));
    } catch (const std::exception& error) {
      return fail(std::string(command.name) + ": " + error.what());
    }
  }
  fail(std::string("unknown command '") + argv[1] + "'");
  printUsage(stderr);
  return 2;
}
