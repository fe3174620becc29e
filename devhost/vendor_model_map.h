#pragma once
// The maker's vendor text, which the vendor and model mapping and the deployment client compare
// against. The maker's model codes and names are settings (deployment_settings.h).

namespace DevHost {

// The vendor text the maker's own devices report through their discovery plugin.
inline constexpr const char BrisvaleD[] = "Brisvale";

}  // namespace DevHost
