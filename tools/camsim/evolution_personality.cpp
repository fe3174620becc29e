#include "camsim/evolution_personality.h"

#include <algorithm>
#include <chrono>
#include <string>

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

// Reads the file part of a firmware upload: the file name and the bytes between the part's blank line and
// the CR LF that comes before the next boundary line. The request's boundary is taken from the body's first
// line, as the camera's upload form does not rely on the Content-Type parameter.
bool parseUpload(const std::string& body, std::string& file, std::string& data) {
    const std::size_t lineEnd = body.find("\r\n");
    if (lineEnd == std::string::npos || body.compare(0, 2, "--") != 0) return false;
    const std::string boundary = body.substr(0, lineEnd);
    const std::size_t headEnd = body.find("\r\n\r\n", lineEnd);
    if (headEnd == std::string::npos) return false;
    const std::string head = body.substr(lineEnd, headEnd - lineEnd);
    const std::size_t name = head.find("filename=\"");
    if (name == std::string::npos) return false;
    const std::size_t nameEnd = head.find('"', name + 10);
    if (nameEnd == std::string::npos) return false;
    file = head.substr(name + 10, nameEnd - name - 10);
    const std::size_t start = headEnd + 4;
    const std::size_t end = body.find("\r\n" + boundary, start);
    if (end == std::string::npos) return false;
    data = body.substr(start, end - start);
    return body.find("name=\"Submit\"", end) != std::string::npos &&
           body.compare(body.size() - boundary.size() - 4, std::string::npos, boundary + "--\r\n") == 0;
}

// The firmware upload form. Each file part received is kept as the parameters "update.<n>.file" and
// "update.<n>.data" (n counts from 0, "update.count" says how many); "update.reply" scripts the answer:
// a status number, or "stall" (read the body, then answer only after "update.stallms", default 60 s).
Reply firmwareUpdate(const LoggedRequest& req, CameraState& state) {
    const std::string script = state.param("update.reply").value_or("200");
    std::string file;
    std::string data;
    if (!parseUpload(req.body, file, data)) return Reply::text(400, "Error: not a firmware upload\r\n");
    int count = 0;
    if (auto text = state.param("update.count")) parseInt(*text, count);
    state.setParam("update." + std::to_string(count) + ".file", file);
    state.setParam("update." + std::to_string(count) + ".data", data);
    state.setParam("update.count", std::to_string(count + 1));
    if (script == "stall") {
        int ms = 60000;
        if (auto text = state.param("update.stallms")) parseInt(*text, ms);
        return Reply::held([] { return std::string("OK\r\n"); }, std::chrono::milliseconds(ms));
    }
    int status = 200;
    if (!parseInt(script, status) || status < 100 || status > 999) status = 500;
    return Reply::text(static_cast<unsigned>(status), status == 200 ? "Upgrade started\r\n" : "Refused\r\n");
}

}  // namespace

bool EvolutionPersonality::isPublic(const LoggedRequest& request) const {
    return request.path == "/analytics/setanalyticsconfig.cgi" || request.path == "/admin/motionmetadata.cgi";
}

Reply EvolutionPersonality::handle(const LoggedRequest& req, CameraContext& camera) {
    static const char* const kPaths[] = {"/admin/getparam.cgi", "/io/motiondata.cgi", "/io/input.cgi",
                                         "/analytics/setanalyticsconfig.cgi", "/admin/motionmetadata.cgi",
                                         "/video.cgi", "/alta/update.cgi", "/admin/reboot.cgi"};
    bool known = false;
    for (const char* p : kPaths) known = known || req.path == p;
    if (!known) return Reply::notFound();
    CameraState& state = camera.state;
    if (req.path == "/alta/update.cgi") {
        if (req.method != "POST") {
            Reply r = Reply::text(405, "Method Not Allowed\r\n");
            r.headers.emplace_back("Allow", "POST");
            return r;
        }
        return firmwareUpdate(req, state);
    }
    if (req.method != "GET") {
        Reply r = Reply::text(405, "Method Not Allowed\r\n");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }

    if (req.path == "/admin/reboot.cgi") {
        int count = 0;
        if (auto text = state.param("reboot.count")) parseInt(*text, count);
        state.setParam("reboot.count", std::to_string(count + 1));
        return ok();
    }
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
