#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace camsim {

// Everything a simulator instance is started with. The defaults suit a demo on loopback.
struct Config {
    // Loopback only: start() refuses any other address.
    std::string address = "127.0.0.1";
    // 0 picks an ephemeral port; Simulator::port() tells which.
    std::uint16_t port = 0;

    // Login checked with Basic authentication on every request.
    std::string user = "admin";
    std::string password;

    // Which camera the simulator plays ("halocam", "evolution").
    std::string personality = "halocam";

    // MJPEG pacing per stream; 0 sends as fast as the client reads.
    unsigned fps = 25;
    unsigned width = 640;
    unsigned height = 480;
    // JPEG quality used when no byte target is set.
    unsigned jpegQuality = 80;
    // When not 0, pictures are made exactly this large (quality chosen to fit, the rest padded with a
    // comment segment) so that a benchmark can ask for e.g. 100 KiB frames.
    std::size_t jpegBytes = 0;
    // 0 encodes every picture when it is sent, with the true frame counter drawn in. Otherwise this many
    // pictures are encoded at start and sent in turn (the picture shows its place in the ring), which costs
    // no encoding while streaming.
    unsigned ringFrames = 0;

    // The motion push repeats the current state this often, and at once whenever it changes.
    std::chrono::milliseconds motionPushInterval{1000};
    // An input request ("evolution") is answered when the input changes, at the latest after this long.
    std::chrono::milliseconds inputHoldInterval{1000};

    unsigned ioThreads = 2;
    std::size_t maxConnections = 64;
    // How many requests the log keeps (oldest dropped first).
    std::size_t logCapacity = 10000;
    // A connection that sends no complete request header for this long is closed.
    std::chrono::milliseconds idleTimeout{30000};
    // A stream whose client does not take a frame for this long is closed.
    std::chrono::milliseconds writeTimeout{10000};
    // Largest request body accepted.
    std::size_t maxBodyBytes = 1024 * 1024;
};

}  // namespace camsim
