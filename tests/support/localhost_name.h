#pragma once
// Whether the name "localhost" leads to 127.0.0.1 on this machine. It comes from /etc/hosts (or a
// name service that makes it up), and a minimal root file system has no entry for it: tests that
// look the name up skip there instead of failing.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

namespace test_support {

inline bool localhostIsLoopback() {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* answer = nullptr;
  const bool found = ::getaddrinfo("localhost", nullptr, &hints, &answer) == 0 && answer != nullptr &&
                     reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
  if (answer != nullptr) ::freeaddrinfo(answer);
  return found;
}

inline constexpr const char* kNoLocalhost =
    "the name \"localhost\" does not lead to 127.0.0.1 here (no \"127.0.0.1 localhost\" line in /etc/hosts)";

}  // namespace test_support
