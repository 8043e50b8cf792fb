#pragma once

// A failed TLS handshake explained: the client's error text gets a translated hint in front of it
// when it names one of four known kinds of failure.

#include <optional>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"
#include "storage/connection_record.h"

namespace velmo::storage {

// The translated hint for an error text; none in mode "disabled" or when no kind is recognised.
std::optional<std::string> ssl_failure_hint(std::string_view error_text, SslMode mode);

// With a hint, the connection-failed error "<hint> (<failure text>)"; otherwise `error` as it is.
db::driver::DbError apply_ssl_hint(db::driver::DbError error, SslMode mode);

// The MySQL family's form: the client error's own text is searched, and without a hint the error
// comes back as the MySQL variant.
db::driver::DbError with_ssl_hint(const db::driver::MySqlError& error, const SslConfig& ssl);

}  // namespace velmo::storage
