#pragma once

#include "camsim/personality.h"

namespace camsim {

// An Oncam Evolution camera: the identity CGI, the motion-state push, the physical input, the analytics
// switches and the "video.cgi" MJPEG stream. Its RTSP streams are not served.
//
// The identity answer ("key=value" lines) takes each value from the parameter of that name when one was set
// (CameraState::setParam), otherwise from the defaults below; the parameter "getparam.raw", when set,
// replaces the whole answer.
class EvolutionPersonality : public Personality {
public:
    static constexpr const char* kDefaultName = "camsim";
    static constexpr const char* kDefaultMac = "00:16:2c:00:00:01";
    static constexpr const char* kDefaultSoftware = "3.2.1";
    static constexpr const char* kDefaultModel = "EVO-05N";

    const char* name() const override { return "evolution"; }
    // The analytics service takes requests without a login.
    bool isPublic(const LoggedRequest& request) const override;
    Reply handle(const LoggedRequest& request, CameraContext& camera) override;
};

}  // namespace camsim
