#pragma once

// The identity platform the program signs in with: the public one unless the environment names
// another (a private cloud, or a stand-in platform on loopback with its own CA).
//   VELMO_ENTRA_AUTHORITY_HOST  host[:port] of the authority
//   VELMO_ENTRA_RESOURCE        the database resource identifier
//   VELMO_ENTRA_CA_FILE         roots to trust for the authority instead of the system's

#include <functional>
#include <optional>
#include <string>

#include "entra/token_request.h"

namespace velmo::entra {

using Lookup = std::function<std::optional<std::string>(const char* name)>;

// Empty values count as unset.
EntraEndpoints endpoints_from(const Lookup& lookup);
EntraEndpoints endpoints_from_environment();

}  // namespace velmo::entra
