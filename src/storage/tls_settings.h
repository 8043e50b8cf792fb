#pragma once

// The TLS settings handed to the transport layer and the engine clients, built from a record's
// SslConfig, and the MySQL client's TLS options.

#include <filesystem>
#include <optional>

#include "storage/connection_record.h"

namespace velmo::storage {

struct TlsSettings {
    std::optional<std::filesystem::path> ca_path;    // replaces the platform roots
    std::optional<std::filesystem::path> cert_path;  // client certificate
    std::optional<std::filesystem::path> key_path;   // client private key
    SslMode mode = SslMode::Preferred;

    bool operator==(const TlsSettings&) const = default;
};

// "preferred" and "disabled" never use files, so they carry none.
TlsSettings tls_settings(const SslConfig& ssl);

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

// None for "disabled" (no TLS).
std::optional<MySqlSslOpts> mysql_ssl_opts(const SslConfig& ssl);

}  // namespace velmo::storage
