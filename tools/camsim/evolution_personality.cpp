#include "camsim/evolution_personality.h"

#include <algorithm>

#include "camsim/halocam_personality.h"

namespace camsim {

namespace {

Reply ok() { return Reply::text(200, "OK\r\n"); }

std::string identityValue(const CameraState& state, const std::string& key) {
    if (auto set = state.param(key)) return *set;
    if (key == "cameraname") return EvolutionPersonality::kDefaultName;
    if (key == "macaddress") return EvolutionPersonality::kDefaultMac;
    if (key == "softwareversion") return EvolutionPersonality::kDefaultSoftware;
    if (key == "hwmodel") return EvolutionPersonality::kDefaultModel;
    return {};
}

Reply getParam(const LoggedRequest& req, const CameraState& state) {
    if (auto raw = state.param("getparam.raw")) return Reply::text(200, *raw);
    const auto keys = parseQuery(req.query);
    if (keys.empty()) return Reply::text(400, "Error: no parameter given\r\n");
    std::string body;
    for (const auto& key : keys) body += key.first + "=" + identityValue(state, key.first) + "\n";
    return Reply::text(200, body);
}

// Remembers the analytics switches as parameters, so that tests and the CLI can see them.
Reply analyticsSwitch(const LoggedRequest& req, CameraState& state) {
    const auto params = parseQuery(req.query);
    if (params.empty()) return Reply::text(400, "Error: no parameter given\r\n");
    for (const auto& p : params) state.setParam(p.first, p.second);
    return ok();
}

}  // namespace

bool EvolutionPersonality::isPublic(const LoggedRequest& request) const {
    return request.path == "/analytics/setanalyticsconfig.cgi" || request.path == "/admin/motionmetadata.cgi";
}

Reply EvolutionPersonality::handle(const LoggedRequest& req, CameraContext& camera) {
    static const char* const kPaths[] = {"/admin/getparam.cgi", "/io/motiondata.cgi", "/io/input.cgi",
                                         "/analytics/setanalyticsconfig.cgi", "/admin/motionmetadata.cgi",
                                         "/video.cgi"};
    bool known = false;
    for (const char* p : kPaths) known = known || req.path == p;
    if (!known) return Reply::notFound();
    if (req.method != "GET") {
        Reply r = Reply::text(405, "Method Not Allowed\r\n");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }

    CameraState& state = camera.state;
    if (req.path == "/admin/getparam.cgi") return getParam(req, state);
    if (req.path == "/io/motiondata.cgi")
        return Reply::push(
            "text/plain", [&state] { return std::string(state.alarm() ? "alarm=1\r\n" : "alarm=0\r\n"); },
            camera.motionPushInterval);
    if (req.path == "/io/input.cgi") {
        // The camera answers when the input changes, at the latest after the asked time-out.
        std::chrono::milliseconds hold = camera.inputHoldInterval;
        if (auto text = req.param("timeout")) {
            int ms = 0;
            if (!parseInt(*text, ms) || ms < 0) return Reply::text(400, "Error: invalid timeout\r\n");
            hold = std::min(hold, std::chrono::milliseconds(ms));
        }
        return Reply::held(
            [&state] {
                if (!state.inputAvailable()) return std::string("IO data unavailable\r\n");
                return std::string(state.input() ? "state0:H\r\n" : "state0:L\r\n");
            },
            hold);
    }
    if (req.path == "/video.cgi") return Reply::mjpeg();
    return analyticsSwitch(req, state);
}

}  // namespace camsim
