#pragma once
// What the firmware-upload tests of several areas share: a camera simulator playing an Evolution,
// and the firmware bytes they send it.
#include <cstddef>
#include <memory>
#include <string>

#include "camsim/simulator.h"

namespace test_support {

// `count` bytes that differ with position and seed, so that a byte lost, moved or taken from
// another part shows.
inline std::string firmwareBytes(size_t count, unsigned seed) {
  std::string out(count, '\0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xff);
  return out;
}

// An Evolution camera on a loopback port of its own, taking that login.
inline std::unique_ptr<camsim::Simulator> startEvolutionCamera(const char* user, const char* password) {
  camsim::Config config;
  config.personality = "evolution";
  config.user = user;
  config.password = password;
  auto simulator = std::make_unique<camsim::Simulator>(config);
  simulator->start();
  return simulator;
}

}  // namespace test_support
