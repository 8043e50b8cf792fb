#pragma once

// The affinity SQLite gives a column from its declared type: what it turns a stored value into.

#include <cstdint>
#include <string_view>

namespace velmo::db::sql {

enum class SqliteAffinity : std::uint8_t { Integer, Text, Blob, Real, Numeric };

// SQLite's rules in their order, its type names compared as ASCII without regard to case: "INT"
// anywhere, then "CHAR", "CLOB" or "TEXT", then "BLOB" or no type at all (values kept as given),
// then "REAL", "FLOA" or "DOUB", else NUMERIC.
SqliteAffinity sqlite_affinity(std::string_view declared_type);

}  // namespace velmo::db::sql
