#pragma once
// Whether a connection is encrypted, from what the client asked for and what the server answered.

#include <string_view>

#include "pernock/error.h"
#include "pernock/prelogin.h"

namespace velmo::pernock {

// The level both sides settle on: Off encrypts the sign-in only, On everything, NotSupported
// nothing, Strict was encrypted before PRELOGIN.
Result<EncryptionLevel> negotiate_encryption(EncryptionLevel client, EncryptionLevel server);
// "Off", "On", "NotSupported", "Required", "Strict".
std::string_view encryption_name(EncryptionLevel level);

}  // namespace velmo::pernock
