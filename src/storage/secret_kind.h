#pragma once

#include <cstdint>

namespace velmo::storage {

// The secrets a connection may hold in the credential store; the numbers are their stored codes.
enum class SecretKind : std::uint8_t {
    DatabasePassword = 0,  // also the Entra password, client secret or token of SQL Server
    SshSecret = 1,         // SSH password or key passphrase
    SentinelPassword = 2,
};

}  // namespace velmo::storage
