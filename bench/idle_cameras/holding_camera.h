#pragma once
// A camera that holds many MJPEG streams on loopback and sends next to nothing: each stream gets
// its answer head and a small picture at once, then one picture every `pictureEvery` (enough for
// the "Web based" plugin to keep the stream), so that what the host spends is the host's own.
// Any other request is answered with an empty 200 and closed.
//
// It runs in a child process, so that the host's CPU time is measured alone: StartHoldingCamera
// forks before the caller starts any thread, and the child ends when the parent goes away.
#include <chrono>
#include <cstdint>

namespace idle_bench {

struct HoldingCamera {
  int pid = -1;
  uint16_t port = 0;
};

// Forks the camera; pid -1 when it could not be started.
HoldingCamera StartHoldingCamera(std::chrono::milliseconds pictureEvery);

}  // namespace idle_bench
