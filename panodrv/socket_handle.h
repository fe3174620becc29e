#pragma once
// A TCP connection to a camera as the HTTP client hands it to its callers: a plain POSIX descriptor.
namespace panodrv {

using SocketHandle = int;

// The value of a handle that holds no connection.
constexpr SocketHandle kInvalidSocket = -1;

// Closes an open handle and marks it as holding no connection; does nothing on kInvalidSocket.
void CloseSocket(SocketHandle& socket);

}  // namespace panodrv
