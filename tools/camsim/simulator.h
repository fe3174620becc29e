#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "camsim/camera_state.h"
#include "camsim/config.h"
#include "camsim/frame_source.h"
#include "camsim/personality.h"
#include "camsim/request_log.h"

namespace camsim {

class HttpServer;

// A simulated camera on a loopback port. Tests embed it: start it on port 0, point the code under test at
// baseUrl(), drive the camera through camera(), and read what was asked of it through log().
class Simulator {
public:
    // Throws std::runtime_error for an unknown personality or unusable picture settings.
    explicit Simulator(Config config);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Starts listening (throws std::runtime_error when it cannot); stop() closes every connection and joins
    // the server's threads. The destructor stops too.
    void start();
    void stop();

    std::uint16_t port() const;
    // "http://127.0.0.1:PORT"
    std::string baseUrl() const;
    // "127.0.0.1:PORT"
    std::string hostPort() const;

    const Config& config() const { return config_; }
    CameraState& camera() { return state_; }
    RequestLog& log() { return log_; }
    const FrameSource& frames() const { return *frames_; }
    Stats stats() const { return state_.stats(); }

private:
    Config config_;
    // Everything the server refers to is declared before it, so that it is destroyed after it.
    CameraState state_;
    RequestLog log_;
    std::unique_ptr<FrameSource> frames_;
    std::unique_ptr<Personality> personality_;
    std::unique_ptr<HttpServer> server_;
};

}  // namespace camsim
