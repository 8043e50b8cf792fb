#pragma once

// The settings of one SQL Server connection: the connection manager builds them from the stored
// record, and the driver keeps them to open every further connection.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "db/driver/db_error.h"

namespace velmo::db::sqlserver {

enum class TlsMode : std::uint8_t { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

struct SqlLogin {
    std::string user;
    std::string password;
};
// Windows sign-in with a user name and password (DOMAIN\user).
struct NtlmLogin {
    std::string user;
    std::string password;
};
// The current Windows user.
struct IntegratedLogin {};
struct AccessTokenLogin {
    std::string token;
};
// Asked once per new connection; may be called from several threads at once.
using TokenSource = std::function<std::expected<std::string, driver::DbError>()>;
struct TokenSourceLogin {
    TokenSource source;
};
using Credential =
    std::variant<SqlLogin, NtlmLogin, IntegratedLogin, AccessTokenLogin, TokenSourceLogin>;

struct ConnectParams {
    std::string host;
    std::uint16_t port = 1433;
    std::string database;
    Credential credential;
    TlsMode tls = TlsMode::Preferred;
    std::optional<std::string> ca_path;
    // The name the server's certificate must carry when it is not `host`: through an SSH tunnel
    // `host` is the tunnel's end on this machine and this is the record's own host.
    std::optional<std::string> tls_host;
    std::chrono::milliseconds time_limit{10000};
};

}  // namespace velmo::db::sqlserver
