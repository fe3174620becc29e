#pragma once

#include <optional>
#include <string>

namespace camsim {

// Decodes standard Base64 (RFC 4648, padding optional); nullopt on any other character.
std::optional<std::string> base64Decode(const std::string& text);
std::string base64Encode(const std::string& data);

// True when an Authorization header value carries the Basic login user:password.
bool basicAuthMatches(const std::optional<std::string>& header, const std::string& user, const std::string& password);

}  // namespace camsim
