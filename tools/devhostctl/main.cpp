// devhostctl: drives the plugin manager as a recording server would.
#include <cstdio>
#include <cstring>
#include <exception>

#include "commands.h"

namespace devhostctl {

const char* defaultPluginFolder() { return DEVHOST_PLUGIN_DIR; }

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
};

void printUsage(std::FILE* out) {
  std::fprintf(out, "usage: devhostctl COMMAND [ARGS]\ncommands:\n");
  for (const Command& command : kCommands) std::fprintf(out, "  %s\n", command.usage);
  std::fprintf(out, "FOLDER defaults to %s\n", defaultPluginFolder());
}

}  // namespace
}  // namespace devhostctl

int main(int argc, char** argv) {
  using namespace devhostctl;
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
      return command.run(Args(argv + 2, argv + argc));
    } catch (const std::exception& error) {
      return fail(std::string(command.name) + ": " + error.what());
    }
  }
  fail(std::string("unknown command '") + argv[1] + "'");
  printUsage(stderr);
  return 2;
}
