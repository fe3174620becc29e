// devhostctl set-address: the deployment client's "SetAddress", which sends a device new network
// settings (address, netmask, gateway or DHCP, and a name) through the discovery plugin that found
// it. The device's login password comes from --password or DEVHOSTCTL_PASSWORD and is never
// printed.
#include "commands.h"
#include "deployment.h"
#include "discovery_target.h"
#include "options.h"

namespace devhostctl {

namespace {
constexpr char kTrue[] = "True";  // the layer takes exactly this text as a set flag
}  // namespace

int cmdSetAddress(const Args& args) {
  DiscoveryTarget target;
  std::string oldIp, ip, netmask, gateway, name, user, password;
  bool dhcp = false, haveGateway = false, haveName = false, passwordGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (args[i] == "--dhcp") {
      dhcp = true;
      continue;
    }
    bool taken = target.take(args, i, error) || takeOption(args, i, "--old-ip", oldIp, error) ||
                 takeOption(args, i, "--ip", ip, error) || takeOption(args, i, "--netmask", netmask, error) ||
                 takeOption(args, i, "--user", user, error);
    if (!taken && takeOption(args, i, "--gateway", gateway, error)) taken = haveGateway = true;
    if (!taken && takeOption(args, i, "--name", name, error)) taken = haveName = true;
    if (!taken && takeOption(args, i, "--password", password, error)) taken = passwordGiven = true;
    if (!taken) return fail("set-address: unknown option '" + args[i] + "'");
    if (!error.empty()) return fail("set-address: " + error);
  }
  if (const std::string problem = target.check(); !problem.empty()) return fail("set-address: " + problem);
  if (oldIp.empty()) return fail("set-address: --old-ip A is required (the device's present address)");
  if (!dhcp && (ip.empty() || netmask.empty())) return fail("set-address: --ip and --netmask are required without --dhcp");
  if (user.empty()) return fail("set-address: --user U is required (the device's login)");
  password = loginPassword(passwordGiven, password);
  if (target.folder.empty()) target.folder = defaultPluginFolder();

  // The new address always goes out: the netmask counts as changed whenever one is given.
  JsonBody body;
  body.add("DiscoveryProtocol", target.protocol).add("DVR_IP", target.interface).add("MAC", target.mac);
  body.add("old_IP", oldIp).add("username", user).add("password", password);
  if (!ip.empty()) body.add("IP", ip);
  if (!netmask.empty()) body.add("SubnetMask", netmask).add("SubnetMaskChanged", kTrue);
  if (haveGateway) body.add("Gateway", gateway).add("GatewayChanged", kTrue);
  if (dhcp) body.add("DHCP", kTrue).add("DHCPChanged", kTrue);
  if (haveName) body.add("Name", name).add("NameChanged", kTrue);

  std::string settings = dhcp ? std::string("DHCP") : ip + "/" + netmask;
  if (haveGateway) settings += ", gateway " + gateway;
  if (haveName) settings += ", name \"" + printable(name) + "\"";
  return runSingleCommand("set-address", target.folder, "SetAddress", body.text(),
                          [&](const std::string& error) { return target.words(error); },
                          "set-address: sent " + oldIp + " (" + target.mac + ") the settings " + settings +
                              " through " + target.interface + " (" + target.protocol + ")");
}

}  // namespace devhostctl
