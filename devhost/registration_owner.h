#pragma once
#include <cstdint>

namespace DevHost {

// The one loading of a path text that made a registration. One library reached through two path
// texts is registered once per text under the same module handle, so registrations are taken
// back by their owner, never by module. Every loading gets a new owner: registrations that an
// undo had to leave behind (already in use) never merge with a later loading of the same text.
using RegistrationOwner = uint64_t;

}  // namespace DevHost
