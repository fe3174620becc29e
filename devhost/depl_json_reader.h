#pragma once
// Turns a deployment-client request body into its (name, value) pairs, and reads the dotted
// IPv4 addresses those values carry.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace DevHost {

using DeplParams = std::vector<std::pair<std::string, std::string>>;

// The string members of the top-level object in document order, duplicates kept; numbers and
// booleans as their JSON text; objects, arrays and null skipped. Anything that is not a JSON
// object gives no pairs.
DeplParams readDeplParams(const char* json);

// Reads a.b.c.d from the first four "."-separated pieces (later pieces are ignored; fewer is a
// failure). The address is in network byte order; a failure gives 0 and false.
bool readDottedAddress(const std::string& text, uint32_t& address);
// Cuts an address value that may carry a path or a port: before the first "/", then before the
// first ":".
std::string cutAddressSuffix(const std::string& text);
// The number of "."-separated pieces, empty ones included.
size_t dottedPieceCount(const std::string& text);

}  // namespace DevHost
