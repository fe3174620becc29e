#include "discovery_target.h"

#include "options.h"

namespace devhostctl {

bool DiscoveryTarget::take(const Args& args, size_t& i, std::string& error) {
  return takeOption(args, i, "--interface", interface, error) || takeOption(args, i, "--mac", mac, error) ||
         takeOption(args, i, "--protocol", protocol, error) || takeOption(args, i, "--folder", folder, error);
}

std::string DiscoveryTarget::check() const {
  if (interface.empty()) return "--interface ADDR is required (the local address the request leaves through)";
  if (mac.empty()) return "--mac MAC is required";
  if (protocol.empty()) return "--protocol needs a discovery plugin's name";
  return "";
}

std::string DiscoveryTarget::words(const std::string& error) const {
  if (error == "communication_error") return "no discovery plugin named '" + protocol + "' is loaded";
  if (error == "invalid_data") return "the request was refused as invalid; check the addresses, the MAC and the login";
  return "";
}

}  // namespace devhostctl
