#pragma once

// What the server says of itself, read by pure functions so that CockroachDB answers can be
// checked without a cluster.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"

namespace velmo::db::postgres {

// The release number of a CockroachDB version text: the first word "v<digit>..." without "v";
// empty when none.
std::string cockroach_release(std::string_view version);

// The sidebar's TLS text: none when not encrypted, "TLS" when the version is unknown, else the
// version. `ssl_row` is the answer of the TLS query (CockroachDB: SHOW ssl; PostgreSQL: the
// pg_stat_ssl version, absent without a row).
std::optional<std::string> tls_state(bool cockroach, const std::optional<std::string>& ssl_row);

// A CockroachDB cluster timestamp fit for AS OF SYSTEM TIME: digits with at most one ".".
std::expected<void, driver::DbError> check_cluster_timestamp(std::string_view timestamp);

}  // namespace velmo::db::postgres
