// devhostctl blink --interface ADDR --mac MAC [--protocol TQLX]: the deployment client's "Blink",
// which asks one device to signal itself through the discovery plugin that found it.
#include "commands.h"
#include "deployment.h"
#include "discovery_target.h"

namespace devhostctl {

int cmdBlink(const Args& args) {
  DiscoveryTarget target;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (target.take(args, i, error)) {
      if (!error.empty()) return fail("blink: " + error);
      continue;
    }
    return fail("blink: unknown option '" + args[i] + "'");
  }
  if (const std::string problem = target.check(); !problem.empty()) return fail("blink: " + problem);
  if (target.folder.empty()) target.folder = defaultPluginFolder();

  const std::string json =
      JsonBody().add("DiscoveryProtocol", target.protocol).add("DVR_IP", target.interface).add("MAC", target.mac).text();
  return runSingleCommand("blink", target.folder, "Blink", json,
                          [&](const std::string& error) { return target.words(error); },
                          "blink: asked " + target.mac + " to blink through " + target.interface + " (" +
                              target.protocol + ")");
}

}  // namespace devhostctl
