#pragma once
// Whether a connection is encrypted, from what the client asked for and what the server answered.

#include "pernock/error.h"
#include "pernock/prelogin.h"

namespace velmo::pernock {

enum class StreamProtection : std::uint8_t { Clear, LoginOnly, Full };

Result<StreamProtection> negotiate_encryption(EncryptionLevel client, EncryptionLevel server);

}  // namespace velmo::pernock
