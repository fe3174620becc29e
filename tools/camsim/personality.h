#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camsim/camera_state.h"
#include "camsim/request_log.h"

namespace camsim {

// What a camera personality answers to one request. The server carries it out: a complete response, an
// MJPEG stream of the frame source's pictures, or a push stream that writes a text now, again every
// interval, and at once whenever the camera state's event generation changes. A held reply is a complete
// response that waits first: until the event generation changes or its interval has passed; its body is
// then made by pushText.
struct Reply {
    enum class Kind { Complete, MjpegStream, PushStream, HeldComplete };

    Kind kind = Kind::Complete;
    unsigned status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // extra response headers

    // Push stream: the text written for each push (called on the connection's strand).
    std::function<std::string()> pushText;
    std::chrono::milliseconds pushInterval{1000};

    static Reply text(unsigned status, std::string body);
    static Reply jpeg(std::string body);
    static Reply mjpeg();
    static Reply push(std::string contentType, std::function<std::string()> text, std::chrono::milliseconds interval);
    static Reply held(std::function<std::string()> text, std::chrono::milliseconds longest);
    static Reply notFound();
};

class FrameSource;

// What a personality may use while answering.
struct CameraContext {
    CameraState& state;
    const FrameSource& frames;
    std::chrono::milliseconds motionPushInterval;
    // Longest wait of a held input request.
    std::chrono::milliseconds inputHoldInterval;
};

// One camera model's CGI interface. New models (another maker's CGI set) are further implementations;
// the server, the login check, the log and the streaming stay the same.
class Personality {
public:
    virtual ~Personality() = default;
    virtual const char* name() const = 0;
    // Paths that the camera serves without a login. Everything else, unknown paths included, needs it.
    virtual bool isPublic(const LoggedRequest& request) const { return false; }
    // Answers one authenticated (or public) request. Called concurrently from several connections.
    virtual Reply handle(const LoggedRequest& request, CameraContext& camera) = 0;
};

// Builds the personality of that name ("halocam", "evolution"); null for an unknown name.
std::unique_ptr<Personality> makePersonality(const std::string& name);

}  // namespace camsim
