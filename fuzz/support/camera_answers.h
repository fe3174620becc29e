#pragma once
// Plays one camera answer to a camera object's CGI request through the loopback peer, and says
// what the camera's HTTP client made of it (fuzz/support/http_model.h).
#include <string>
#include <vector>

#include "fuzz/support/check.h"
#include "fuzz/support/http_model.h"
#include "fuzz/support/loopback_peer.h"

namespace fuzz_support {

inline LoopbackPeer& cameraPeer() {
  static LoopbackPeer* peer = new LoopbackPeer();  // lives as long as the process
  return *peer;
}

// The calls that a camera's kept connection (mode 1, `capacity`) sees until the camera has closed
// it and `afterClose` more reads have found it closed. A close on the call that opened the
// connection ends it there: that call closes it, and the next one would open a new one.
inline std::vector<HttpCall> keptConnectionCalls(const std::vector<std::string>& pieces, int64_t capacity,
                                                 int afterClose) {
  HttpAnswerModel model(pieces, true);
  std::vector<HttpCall> calls;
  for (bool opened = true;; opened = false) {
    calls.push_back(model.receive(capacity, 1, opened));
    if (calls.back().cameraClosed && (opened || afterClose-- <= 0)) return calls;
  }
}

// After the camera's calls: the peer read the request that `path` and the login ask for.
inline void expectRequest(LoopbackPeer::Outcome outcome, const std::string& path, const std::string& user,
                          const std::string& password) {
  FUZZ_CHECK(outcome.accepted, "the camera made no request for %s", path.c_str());
  const std::string want = expectedRequest(path, "127.0.0.1", user, password);
  FUZZ_CHECK(outcome.request == want, "request:\n%s\nexpected:\n%s", outcome.request.c_str(), want.c_str());
}

}  // namespace fuzz_support
