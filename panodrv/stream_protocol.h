#pragma once
// Creating the protocol object that carries a stream, as a holder the camera keeps in its
// connections. Kept apart from the protocol wrapper's own header so that the camera classes need
// nothing but the camera's interface to build one.
#include <cstdint>
#include <memory>

class INC_CommProtocol;

namespace panodrv {

// A protocol object of the named protocol plugin created with the ten values, or null when the
// manager has no such protocol. frameCallback may be null; it has the form of
// CNetworkCamera::OnStreamData.
std::shared_ptr<INC_CommProtocol> CreateStreamProtocol(uint32_t address, int32_t options, const char* name,
                                                       const char* user, const char* password, const char* url,
                                                       uint16_t port, int32_t reserved, void* frameCallback,
                                                       int32_t index, void* userValue);

}  // namespace panodrv
