#include "panodrv/stream_protocol.h"

#include "panodrv/comm_prot_wrap.h"

namespace panodrv {

std::shared_ptr<INC_CommProtocol> CreateStreamProtocol(uint32_t address, int32_t options, const char* name,
                                                       const char* user, const char* password, const char* url,
                                                       uint16_t port, int32_t reserved, void* frameCallback,
                                                       int32_t index, void* userValue) {
  return CreateProtocolWrap(address, options, name, user, password, url, port, reserved,
                            reinterpret_cast<ProtocolFrameCallback>(frameCallback), index, userValue);
}

}  // namespace panodrv
