#pragma once

// The schema that unqualified names mean in a database of each SQL dialect.

#include <optional>
#include <string_view>

#include "db/driver/sql_dialect.h"

namespace velmo::db::driver {

// PostgreSQL's "public", SQLite's and DuckDB's "main", SQL Server's "dbo"; none where the
// database itself is the schema.
constexpr std::optional<std::string_view> default_schema(SqlDialect dialect) {
    switch (dialect) {
        case kDialectPostgres:
            return "public";
        case kDialectSqlite:
        case kDialectDuckDb:
            return "main";
        case kDialectSqlServer:
            return "dbo";
        default:
            return std::nullopt;
    }
}

}  // namespace velmo::db::driver
