#include "panodrv/socket_handle.h"

#include <unistd.h>

namespace panodrv {

void CloseSocket(SocketHandle& socket) {
  if (socket >= 0) {
    // On Linux the descriptor is released even when close reports EINTR: never retry.
    ::close(socket);
  }
  socket = kInvalidSocket;
}

}  // namespace panodrv
