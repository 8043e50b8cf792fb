#pragma once

// Which URL schemes name which kind, and the SSL-mode words of each convention.

#include <optional>
#include <string>
#include <string_view>

#include "storage/connection_enums.h"

namespace velmo::connection_url {

struct Scheme {
    std::string_view name;
    storage::DbKind kind;
    bool tls = false;  // rediss://, valkeys://, clickhouse+https://
};

// The scheme (lower case) of an address, or none when no kind uses it.
std::optional<Scheme> find_scheme(std::string_view name);
// The scheme written for a kind, plain or with TLS where the kind has a TLS scheme.
std::string_view scheme_name(storage::DbKind kind, bool tls = false);

// libpq's sslmode words (disable, allow, prefer, require, verify-ca, verify-full).
std::optional<storage::SslMode> libpq_ssl_mode(std::string_view word);
std::string_view libpq_ssl_word(storage::SslMode mode);
// MySQL's ssl-mode words (DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY), any case.
std::optional<storage::SslMode> mysql_ssl_mode(std::string_view word);
std::string_view mysql_ssl_word(storage::SslMode mode);

bool is_file_kind(storage::DbKind kind);

}  // namespace velmo::connection_url
