// tqlxsim [bind-address [device-name]]: a TQLX device that answers discovery requests until it is
// interrupted. Binds 127.0.0.1 unless told otherwise.
#include <csignal>
#include <cstdio>
#include <thread>

#include "tqlxsim/simulator.h"

namespace {
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }
}  // namespace

int main(int argc, char** argv) {
  tqlxsim::Simulator::Options options;
  options.bindAddress = argc > 1 ? argv[1] : "127.0.0.1";
  const std::string name = argc > 2 ? argv[2] : "TQLX-SIM";
  const tqlxsim::Bytes iface = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc, 0, 0, 127, 0, 0, 1, 255, 0, 0, 0, 127, 0, 0, 1};
  tqlxsim::Simulator sim(options, tqlxsim::DatagramBuilder().tlv(2, iface).text(4097, name, 64).build());
  if (!sim.start()) {
    std::fprintf(stderr, "tqlxsim: cannot bind %s:%u: %s\n", options.bindAddress.c_str(), options.port,
                 sim.error().c_str());
    return 1;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::printf("tqlxsim: answering on %s:%u\n", options.bindAddress.c_str(), options.port);
  while (!interrupted) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return 0;
}
