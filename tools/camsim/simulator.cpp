#include "camsim/simulator.h"

#include <stdexcept>

#include "camsim/http_server.h"

namespace camsim {

Simulator::Simulator(Config config)
    : config_(std::move(config)), log_(config_.logCapacity), frames_(std::make_unique<FrameSource>(config_)),
      personality_(makePersonality(config_.personality)) {
    if (!personality_) throw std::runtime_error("unknown camera personality: " + config_.personality);
    server_ = std::make_unique<HttpServer>(config_, *personality_, state_, *frames_, log_);
}

Simulator::~Simulator() { stop(); }

void Simulator::start() { server_->start(); }

void Simulator::stop() {
    if (server_) server_->stop();
}

std::uint16_t Simulator::port() const { return server_->port(); }

std::string Simulator::hostPort() const {
    const bool v6 = config_.address.find(':') != std::string::npos;
    return (v6 ? "[" + config_.address + "]" : config_.address) + ":" + std::to_string(port());
}

std::string Simulator::baseUrl() const { return "http://" + hostPort(); }

}  // namespace camsim
