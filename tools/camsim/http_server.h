#pragma once

#include <cstdint>
#include <memory>

#include "camsim/camera_state.h"
#include "camsim/config.h"
#include "camsim/frame_source.h"
#include "camsim/personality.h"
#include "camsim/request_log.h"

namespace camsim {

class Session;

// HTTP/1.1 server on a loopback address: every connection runs on its own strand of a small pool of I/O
// threads. It checks the login, logs each request and carries out the personality's replies.
// The personality, state, frames and log must outlive the server.
class HttpServer {
public:
    HttpServer(const Config& config, Personality& personality, CameraState& state, const FrameSource& frames,
               RequestLog& log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds, listens and starts the I/O threads. Throws std::runtime_error (bad or non-loopback address,
    // port in use). Once only.
    void start();
    // Closes the listener and every connection, then joins the I/O threads. Idempotent.
    void stop();
    std::uint16_t port() const;

private:
    friend class Session;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace camsim
