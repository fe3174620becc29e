#pragma once
#include "panodrv/socket_handle.h"

namespace panodrv {

// Tests once, without waiting, whether the connection can take data. When it cannot, the socket
// is closed and set to kInvalidSocket. Answers whether it is writable.
bool WaitWritable(SocketHandle& socket);

}  // namespace panodrv
