/*
 * Answers the HTTP requests of a simulated camera. handle() settles path and method first, then
 * passes preset, PTZ and parameter requests to a helper that checks its input in full before it
 * changes CameraState, so a refused request leaves the state as it was. The motion push, the video
 * and the snapshot are answered in handle() itself.
 */
#include "camsim/halocam_personality.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "camsim/frame_source.h"

namespace camsim {

// Writes value on success only, so callers can set a default beforehand. errno is cleared first
// because strtol reports overflow through it and does not reset it; the separate range test
// matters where long is wider than int.
bool parseInt(const std::string& text, int& value) {
    if (text.empty() || text.size() > 12) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// strtod also accepts "inf" and "nan", which isfinite refuses: added to a position, they would
// stay there through all later relative moves.
bool parseNumber(const std::string& text, double& value) {
    if (text.empty() || text.size() > 32 || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

namespace {

Reply badRequest(const std::string& why) { return Reply::text(400, "Error: " + why + "\r\n"); }
Reply ok() { return Reply::text(200, "OK\r\n"); }

// The camera number defaults to 0 when the request leaves it out.
bool cameraOf(const LoggedRequest& req, int& camera) {
    camera = 0;
    auto text = req.param("camera");
    return !text || parseInt(*text, camera);
}

Reply presetRequest(const LoggedRequest& req, CameraState& state, bool save) {
    int camera = 0, num = 0;
    if (!cameraOf(req, camera)) return badRequest("invalid camera");
    auto numText = req.param("num");
    if (!numText || !parseInt(*numText, num) || num < 1) return badRequest("invalid preset number");
    // Viewing a preset that was not saved is answered with OK as well, since viewPreset() reports
    // nothing back.
    if (!save) {
        state.viewPreset(camera, num);
        return ok();
    }
    int used = 1;
    // Without the flag used stays 1, which saves the current view; 0 deletes the preset, with OK
    // even if there was none.
    if (auto usedText = req.param("used"); usedText && (!parseInt(*usedText, used) || (used != 0 && used != 1)))
        return badRequest("invalid used flag");
    if (used == 0) {
        state.removePreset(camera, num);
    } else {
        Preset p;
        p.position = state.ptz(camera);
        // A preset stores a place; the move count stays with the view, where viewPreset()
        // preserves it.
        p.position.moves = 0;
        state.setPreset(camera, num, p);
    }
    return ok();
}

Reply ptzRequest(const LoggedRequest& req, CameraState& state) {
    int camera = 0;
    if (!cameraOf(req, camera)) return badRequest("invalid camera");
    double move[3] = {0.0, 0.0, 0.0};
    const char* names[3] = {"rpan", "rtilt", "rzoom"};
    // Kept apart from the values so that rpan=0 still counts as a movement. With rpan=5 and
    // rzoom=-1 the view moves by 5, 0 and -1 in one step and its move count rises by 1.
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        auto text = req.param(names[i]);
        if (!text) continue;
        if (!parseNumber(*text, move[i])) return badRequest(std::string("invalid ") + names[i]);
        any = true;
    }
    if (!any) return badRequest("no movement given");
    state.movePtz(camera, move[0], move[1], move[2]);
    return ok();
}

Reply setParamRequest(const LoggedRequest& req, CameraState& state) {
    auto params = parseQuery(req.query);
    if (params.empty()) return badRequest("no parameter given");
    // Names are checked in a loop of their own, so that one empty name stops the request before
    // anything is stored.
    for (const auto& p : params)
        if (p.first.empty()) return badRequest("empty parameter name");
    std::string body;
    for (const auto& p : params) {
        state.setParam(p.first, p.second);
        body += p.first + "=" + p.second + "\r\n";
    }
    return Reply::text(200, body);
}

}  // namespace

Reply HalocamPersonality::handle(const LoggedRequest& req, CameraContext& camera) {
    static const char* const kPaths[] = {"/presets/viewpreset.cgi", "/admin/setpreset.cgi", "/admin/setparam.cgi",
                                         "/com/ptz.cgi",            "/io/motiondata.cgi",   "/mjpg/video.cgi",
                                         "/mjpg/snapshot.cgi"};
    // The path comes before the method, so an unknown path gets the not-found reply even for a
    // POST. A path added to the list needs its own branch below, as whatever is left over ends as
    // a snapshot.
    bool known = false;
    for (const char* p : kPaths) known = known || req.path == p;
    if (!known) return Reply::notFound();
    if (req.method != "GET") {
        Reply r = Reply::text(405, "Method Not Allowed\r\n");
        r.headers.emplace_back("Allow", "GET");
        return r;
    }

    CameraState& state = camera.state;
    if (req.path == "/presets/viewpreset.cgi") return presetRequest(req, state, false);
    if (req.path == "/admin/setpreset.cgi") return presetRequest(req, state, true);
    if (req.path == "/admin/setparam.cgi") return setParamRequest(req, state);
    if (req.path == "/com/ptz.cgi") return ptzRequest(req, state);
    if (req.path == "/io/motiondata.cgi")
        return Reply::push(
            "text/plain", [&state] { return std::string(state.alarm() ? "alarm=1\r\n" : "alarm=0\r\n"); },
            camera.motionPushInterval);

    // The stream and the snapshot check the camera number but do not choose the picture by it.
    int cam = 0;
    if (!cameraOf(req, cam)) return badRequest("invalid camera");
    if (req.path == "/mjpg/video.cgi") return Reply::mjpeg();
    // Snapshots are numbered across the camera so that successive pictures differ.
    auto frame = camera.frames.frame(state.nextSnapshot());
    return Reply::jpeg(std::string(frame->data.begin(), frame->data.end()));
}

}  // namespace camsim
