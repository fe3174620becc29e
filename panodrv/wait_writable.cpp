#include "panodrv/wait_writable.h"

#include <poll.h>

#include <cerrno>

namespace panodrv {

bool WaitWritable(SocketHandle& socket) {
  if (socket < 0) return false;
  pollfd pfd{socket, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&pfd, 1, 0);
  } while (ready < 0 && errno == EINTR);
  const bool writable = ready == 1 && (pfd.revents & POLLOUT) && !(pfd.revents & (POLLERR | POLLNVAL));
  if (!writable) CloseSocket(socket);
  return writable;
}

}  // namespace panodrv
