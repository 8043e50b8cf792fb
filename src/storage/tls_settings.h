#pragma once

// The TLS settings handed to the transport layer and the engine clients, built from a record's
// SslConfig, and the MySQL client's TLS options.

#include <filesystem>
#include <optional>

#include "db/driver/mysql_client_options.h"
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

using db::driver::MySqlSslOpts;

// None for "disabled" (no TLS).
std::optional<MySqlSslOpts> mysql_ssl_opts(const SslConfig& ssl);

}  // namespace velmo::storage
