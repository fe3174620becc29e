#pragma once
// Hearing UDP broadcasts on one interface without taking the port from the rest of the host.
//
// Winsock hands a broadcast to a socket bound to the address of the interface it arrived on;
// Linux hands it only to sockets bound to the wildcard address or to that broadcast address
// itself. A wildcard socket would also take the port from every other program: with address
// reuse the newest socket bound there receives the unicast datagrams meant for them, and without
// reuse nobody else can bind the port at all. So one socket per broadcast address that the
// interface receives is bound instead, each reporting the arrival interface of every datagram,
// and the reader keeps only what arrived on its own interface.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// The interface that owns a local IPv4 address, and the broadcast addresses it receives.
struct BroadcastScope {
  unsigned interfaceIndex = 0;       // 0 when no local interface owns the address
  std::vector<uint32_t> addresses;   // network order; 255.255.255.255 first, then the subnet's
};

// Loopback owns every address of its subnet (127.0.0.0/8), other interfaces only their own.
BroadcastScope broadcastScope(uint32_t localAddress);

// A non-blocking UDP socket bound to broadcastAddress:port with address reuse (so that other
// programs, and other listeners of this one, share it) that reports each datagram's arrival
// interface. -1, with errno set, when it cannot be opened or bound.
int openBroadcastListener(uint32_t broadcastAddress, uint16_t port);

// Asks for a receive buffer of `bytes` (the kernel caps it at net.core.rmem_max without a word)
// and answers what the socket got, in the same measure as the request; 0 when it cannot be read.
std::size_t requestReceiveBuffer(int fd, std::size_t bytes);

// Datagrams read from a socket in one call: up to `capacity` of them, each into a buffer of
// `datagramSize` bytes. One that did not fit is marked truncated; the reader drops it rather than
// take its first bytes for a shorter datagram.
class DatagramBatch {
 public:
  struct Datagram {
    const uint8_t* data;
    std::size_t size;
    bool truncated;
    uint32_t from;              // network order
    uint16_t fromPort;          // host order
    unsigned arrivalInterface;  // 0 unless the socket reports it (openBroadcastListener's do)
  };

  DatagramBatch(std::size_t capacity, std::size_t datagramSize);
  DatagramBatch(const DatagramBatch&) = delete;
  DatagramBatch& operator=(const DatagramBatch&) = delete;

  // Reads what is queued without waiting: the number of datagrams read, 0 when none was queued,
  // -1 (errno set) when the socket failed.
  int receive(int fd);
  Datagram operator[](std::size_t i) const;
  std::size_t capacity() const { return capacity_; }
  std::size_t datagramSize() const { return datagramSize_; }

 private:
  static constexpr std::size_t kControlSize = 64;  // room for one in_pktinfo

  std::size_t capacity_;
  std::size_t datagramSize_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> control_;
  std::vector<sockaddr_storage> peers_;
  std::vector<struct iovec> parts_;
  std::vector<struct mmsghdr> messages_;
};

}  // namespace platform
