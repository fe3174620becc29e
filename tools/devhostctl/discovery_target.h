#pragma once
// What blink and set-address share: the local interface the request leaves through, the device's
// MAC address, the discovery plugin that speaks to it, and what that plugin's refusals mean.
#include <string>

#include "commands.h"

namespace devhostctl {

struct DiscoveryTarget {
  std::string interface;
  std::string mac;
  std::string protocol = "TQLX";
  std::string folder;

  // Takes args[i] when it is --interface, --mac, --protocol or --folder; `error` names a problem.
  bool take(const Args& args, size_t& i, std::string& error);
  // Empty when every option the request needs is there, else the message.
  std::string check() const;
  // The words for a refusal of Blink or SetAddress, by its error name.
  std::string words(const std::string& error) const;
};

}  // namespace devhostctl
