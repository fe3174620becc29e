#pragma once
// Every text field of a DeviceDesc, with its name and size, for targets that check the texts a
// reader wrote.
#include <cstddef>
#include <functional>

#include "common/device_records.h"

namespace fuzz_support {

inline void forEachText(const DeviceDesc& d, const std::function<void(const char* name, const char* text, size_t size)>& f) {
  f("VendorName", d.VendorName, sizeof d.VendorName);
  f("ModelName", d.ModelName, sizeof d.ModelName);
  f("SerialNumber", d.SerialNumber, sizeof d.SerialNumber);
  f("Version", d.Version, sizeof d.Version);
  f("DeviceName", d.DeviceName, sizeof d.DeviceName);
  f("DiscoveryProtocol", d.DiscoveryProtocol, sizeof d.DiscoveryProtocol);
  f("DNS1", d.DNS1, sizeof d.DNS1);
  f("DNS2", d.DNS2, sizeof d.DNS2);
  f("SetupPage", d.SetupPage, sizeof d.SetupPage);
  for (const NetIfaceDesc& i : d.ifaces) {
    f("MACaddress", i.MACaddress, sizeof i.MACaddress);
    for (const NetAddrDesc& a : i.addrs) {
      f("IP", a.IP, sizeof a.IP);
      f("Gateway", a.Gateway, sizeof a.Gateway);
    }
  }
}

}  // namespace fuzz_support
