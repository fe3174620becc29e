#include "camsim/personality.h"

#include "camsim/evolution_personality.h"
#include "camsim/halocam_personality.h"

namespace camsim {

Reply Reply::text(unsigned status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::jpeg(std::string body) {
    Reply r;
    r.contentType = "image/jpeg";
    r.body = std::move(body);
    return r;
}

Reply Reply::mjpeg() {
    Reply r;
    r.kind = Kind::MjpegStream;
    return r;
}

Reply Reply::push(std::string contentType, std::function<std::string()> text, std::chrono::milliseconds interval) {
    Reply r;
    r.kind = Kind::PushStream;
    r.contentType = std::move(contentType);
    r.pushText = std::move(text);
    r.pushInterval = interval;
    return r;
}

Reply Reply::held(std::function<std::string()> text, std::chrono::milliseconds longest) {
    Reply r;
    r.kind = Kind::HeldComplete;
    r.pushText = std::move(text);
    r.pushInterval = longest;
    return r;
}

Reply Reply::notFound() { return text(404, "Not Found\r\n"); }

std::unique_ptr<Personality> makePersonality(const std::string& name) {
    if (name == "halocam") return std::make_unique<HalocamPersonality>();
    if (name == "evolution") return std::make_unique<EvolutionPersonality>();
    return nullptr;
}

}  // namespace camsim
