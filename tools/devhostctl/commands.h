#pragma once
// The subcommands of devhostctl. Each takes the arguments after its name and returns the exit
// status; each lives in a file of its own (cmd_<name>.cpp).
#include <string>
#include <vector>

namespace devhostctl {

using Args = std::vector<std::string>;

int cmdPlugins(const Args& args);
int cmdCamera(const Args& args);
int cmdModels(const Args& args);
int cmdScan(const Args& args);
int cmdBlink(const Args& args);
int cmdSetAddress(const Args& args);
int cmdUpgrade(const Args& args);

// The plugin folder beside the executable (the installed one, else the build's), the default
// wherever a folder is optional.
const char* defaultPluginFolder();
// Prints "devhostctl: <message>" to standard error and returns the exit status for errors.
int fail(const std::string& message);

}  // namespace devhostctl
