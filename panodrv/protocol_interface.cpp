#include "panodrv/protocol_interface.h"

namespace panodrv {

ProtocolInterface& protocolInterface() {
  static ProtocolInterface values;
  return values;
}

}  // namespace panodrv

// Called once per model by the manager, always with the same three values.
DH_ENTRY void DH_CDECL SetProtInt(void* context, AcquireProtocolFn acquire, ReleaseProtocolFn release) {
  panodrv::ProtocolInterface& values = panodrv::protocolInterface();
  values.context = context;
  values.acquire = acquire;
  values.release = release;
}
