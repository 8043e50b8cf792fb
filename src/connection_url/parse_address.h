#pragma once

// Parses the address forms users paste: each engine's own URL convention (PostgreSQL's libpq URIs,
// MySQL's "ssl-mode", MongoDB's mongodb:// and mongodb+srv://, Redis's redis:// and rediss://,
// SQL Server's "?database=&encrypt=", ClickHouse's "?secure=") and bare SQLite or DuckDB file
// paths. Every form accepts "sslmode" with libpq's values as well, so any SSL mode can be written.

#include <expected>
#include <string>
#include <string_view>

#include "connection_url/parsed_address.h"

namespace velmo::connection_url {

// The address, or a translated error text saying what is wrong with it.
std::expected<ParsedConnectionAddress, std::string> parse_connection_address(std::string_view text);

}  // namespace velmo::connection_url
