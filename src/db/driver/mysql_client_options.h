#pragma once

// What a MySQL-family connection is opened with: the server, the account and the TLS files. The
// connection store fills it from a stored record; the MySQL driver reads it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::db::driver {

struct MySqlSslOpts {
    bool accept_invalid_certs = false;
    bool skip_domain_validation = false;
    std::optional<std::filesystem::path> ca_path;
    struct Identity {
        std::filesystem::path cert_path;
        std::filesystem::path key_path;
        bool operator==(const Identity&) const = default;
    };
    std::optional<Identity> client_identity;  // only when both certificate and key are set

    bool operator==(const MySqlSslOpts&) const = default;
};

struct MySqlClientOptions {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    std::chrono::seconds connect_timeout{0};
    std::optional<MySqlSslOpts> ssl;  // none: no TLS

    bool operator==(const MySqlClientOptions&) const = default;
};

}  // namespace velmo::db::driver
