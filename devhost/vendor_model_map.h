#pragma once
// The maker's own product names that the vendor and model mapping and the deployment client need.
#include <cstddef>

namespace DevHost {

// The vendor text the maker's own devices report through their discovery plugin.
inline constexpr const char BrisvaleD[] = "Brisvale";

// The two families of the maker's devices, three characters each; the first is the default.
inline constexpr const char kMakerModelCodes[2][4] = {"BVC", "BVN"};

// True when the model text is one of the maker's camera models (whole text, case-sensitive).
bool isMakerModelName(const char* model);

}  // namespace DevHost
