#pragma once
// A camera that holds many MJPEG streams on loopback and sends next to nothing: each stream gets
// its answer head and a small picture at once, then one picture every `pictureEvery` (enough for
// the "Web based" plugin to keep the stream), so that what the host spends is the host's own.
// A motion request ("io/motiondata.cgi") is kept open like a Halocam's: its answer head and
// "alarm=0" at once, then "alarm=0" again every `motionEvery`; a poll that found nothing to read
// within its time-out would drop the connection and open a new one. Any other request is answered
// with an empty 200 and closed.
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
HoldingCamera StartHoldingCamera(std::chrono::milliseconds pictureEvery, std::chrono::milliseconds motionEvery);

}  // namespace idle_bench
