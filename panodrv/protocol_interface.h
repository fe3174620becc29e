#pragma once
// The manager's protocol interface as SetProtInt hands it over: written during registration,
// before any camera exists, and only read afterwards.
#include "common/plugin_abi.h"

namespace panodrv {

struct ProtocolInterface {
  void* context = nullptr;
  AcquireProtocolFn acquire = nullptr;
  ReleaseProtocolFn release = nullptr;
};

ProtocolInterface& protocolInterface();

}  // namespace panodrv
