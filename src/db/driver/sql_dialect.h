#pragma once

#include <cstdint>
#include <string_view>

namespace velmo::db::driver {

// The one-byte dialect code every driver reports and every SQL builder takes.
using SqlDialect = std::uint8_t;

inline constexpr SqlDialect kDialectMySql = 0;     // MySQL, MariaDB, TiDB
inline constexpr SqlDialect kDialectPostgres = 1;  // PostgreSQL, CockroachDB
inline constexpr SqlDialect kDialectSqlite = 2;
inline constexpr SqlDialect kDialectDuckDb = 3;
inline constexpr SqlDialect kDialectClickHouse = 4;
inline constexpr SqlDialect kDialectSqlServer = 5;
inline constexpr SqlDialect kDialectNone = 255;  // MongoDB: never reaches the SQL builders

// How a MySQL-family session reads quotes under its sql_mode; other dialects ignore it.
struct QuoteReading {
    bool backslash_escapes = true;     // off under NO_BACKSLASH_ESCAPES
    bool double_quoted_names = false;  // ANSI_QUOTES: "x" is a name, a backslash in it plain
    bool bracketed_names = false;      // MariaDB's MSSQL: [x] is a name, ]] a bracket in it
    bool operator==(const QuoteReading&) const = default;
};

// "MySQL", "PostgreSQL", "SQLite", "DuckDB", "ClickHouse", "SQL Server"; empty for other codes.
constexpr std::string_view dialect_display_name(SqlDialect dialect) {
    switch (dialect) {
        case kDialectMySql:
            return "MySQL";
        case kDialectPostgres:
            return "PostgreSQL";
        case kDialectSqlite:
            return "SQLite";
        case kDialectDuckDb:
            return "DuckDB";
        case kDialectClickHouse:
            return "ClickHouse";
        case kDialectSqlServer:
            return "SQL Server";
        default:
            return {};
    }
}

}  // namespace velmo::db::driver
