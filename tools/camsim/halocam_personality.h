#pragma once

#include "camsim/personality.h"

namespace camsim {

// A Grandeye Halocam panoramic camera: presets, relative PTZ, parameters, the motion-state push and the
// JPEG video and snapshot addresses. Only GET is served.
class HalocamPersonality : public Personality {
public:
    const char* name() const override { return "halocam"; }
    Reply handle(const LoggedRequest& request, CameraContext& camera) override;
};

// Parses an integer that fills the whole text; false for anything else or out of int range.
bool parseInt(const std::string& text, int& value);
// Parses a finite decimal number that fills the whole text.
bool parseNumber(const std::string& text, double& value);

}  // namespace camsim
