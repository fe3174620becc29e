#pragma once
// The maker's own product names that the deployment client needs, and the text helpers of the
// vendor and model mapping.
#include <cstddef>

namespace DevHost {

// The vendor text the maker's devices report.
inline constexpr const char kBrisvaleD[] = "Brisvale";
// The maker's name as an upgrade request gives it, and the vendor its cameras are created under.
inline constexpr const char kMakerBrand[] = "Brisvale";
inline constexpr const char kMakerCameraVendor[] = "Quorra";

// The two families of the maker's devices, three characters each; the first is the default.
inline constexpr const char kMakerModelCodes[2][4] = {"BVC", "BVN"};

// True when the model text is one of the maker's camera models (whole text, case-sensitive).
bool isMakerModelName(const char* model);

}  // namespace DevHost
