/*
 * Holds fixed lists of column types for each dialect, and of ClickHouse engines, skip-index types
 * and setting names, and hands them out as read-only views. The arrays are constexpr at namespace
 * scope and last as long as the program, so the spans can be kept without copying. Type lists and
 * the default id type are chosen by a numeric dialect; the other lists take no argument. Nothing
 * here checks a type that a caller brings.
 */
#include "db/sql/create_table/type_presets.h"

#include <array>

namespace velmo::db::sql::create_table_form {

namespace {

// The entry count is part of each array's type. One entry more than the count does not compile,
// but one fewer does and leaves an empty string at the end, so change both together. Entries are
// whole type texts with their arguments, since MySQL needs a length for varchar and at least one
// value for enum and set.
constexpr std::array<std::string_view, 28> kMysql = {"int",
                                                     "int unsigned",
                                                     "bigint",
                                                     "bigint unsigned",
                                                     "varchar(255)",
                                                     "char(36)",
                                                     "text",
                                                     "decimal(10,2)",
                                                     "double",
                                                     "tinyint(1)",
                                                     "datetime",
                                                     "timestamp",
                                                     "date",
                                                     "json",
                                                     "smallint",
                                                     "mediumint",
                                                     "float",
                                                     "mediumtext",
                                                     "longtext",
                                                     "time",
                                                     "year",
                                                     "blob",
                                                     "longblob",
                                                     "binary(16)",
                                                     "varbinary(255)",
                                                     "bit(1)",
                                                     "enum('a','b')",
                                                     "set('a','b')"};
// serial and bigserial are shorthand rather than real types: in CREATE TABLE PostgreSQL turns them
// into integer or bigint with a default drawn from a sequence. They cannot be the target type when
// an existing column is altered.
constexpr std::array<std::string_view, 24> kPostgres = {"integer",
                                                        "bigint",
                                                        "smallint",
                                                        "numeric(10,2)",
                                                        "varchar(255)",
                                                        "text",
                                                        "boolean",
                                                        "timestamp",
                                                        "timestamptz",
                                                        "date",
                                                        "uuid",
                                                        "jsonb",
                                                        "json",
                                                        "serial",
                                                        "bigserial",
                                                        "real",
                                                        "double precision",
                                                        "char(36)",
                                                        "time",
                                                        "interval",
                                                        "bytea",
                                                        "inet",
                                                        "text[]",
                                                        "integer[]"};
// These are the names of SQLite's five column affinities. Other declared types are mapped to one
// of them, so the short list covers what the engine tells apart.
constexpr std::array<std::string_view, 5> kSqlite = {"INTEGER", "REAL", "TEXT", "BLOB", "NUMERIC"};
// The leading U marks DuckDB's unsigned integers, and HUGEINT is its signed 128-bit integer.
// DECIMAL carries its precision and scale here, as in the other dialects' lists.
constexpr std::array<std::string_view, 22> kDuckdb = {
    "INTEGER",   "BIGINT",    "VARCHAR",     "DOUBLE",  "BOOLEAN",  "DATE",
    "TIMESTAMP", "UUID",      "JSON",        "TINYINT", "SMALLINT", "HUGEINT",
    "UTINYINT",  "USMALLINT", "UINTEGER",    "UBIGINT", "FLOAT",    "DECIMAL(18,3)",
    "BLOB",      "TIME",      "TIMESTAMPTZ", "INTERVAL"};
// ClickHouse type names such as String and UInt64 are case-sensitive, so the spelling must stay as
// it is. Columns do not accept NULL unless the type says so, which is why Nullable(String) stands
// beside String.
constexpr std::array<std::string_view, 16> kClickhouse = {"UInt64",
                                                          "Int64",
                                                          "String",
                                                          "Float64",
                                                          "Bool",
                                                          "Date",
                                                          "DateTime",
                                                          "UUID",
                                                          "Int32",
                                                          "UInt32",
                                                          "Decimal(18, 2)",
                                                          "DateTime64(3)",
                                                          "LowCardinality(String)",
                                                          "Nullable(String)",
                                                          "Array(String)",
                                                          "Map(String, String)"};
// Lengths are written out because SQL Server reads varchar, nvarchar, char or nchar without one in
// a column definition as length 1. The (max) forms are for values beyond the ordinary size limit.
constexpr std::array<std::string_view, 25> kSqlServer = {"int",
                                                         "bigint",
                                                         "nvarchar(255)",
                                                         "varchar(255)",
                                                         "decimal(10,2)",
                                                         "bit",
                                                         "datetime2",
                                                         "date",
                                                         "uniqueidentifier",
                                                         "smallint",
                                                         "tinyint",
                                                         "decimal(18,2)",
                                                         "numeric(18,2)",
                                                         "money",
                                                         "float",
                                                         "real",
                                                         "nvarchar(max)",
                                                         "varchar(max)",
                                                         "nchar(10)",
                                                         "char(10)",
                                                         "time",
                                                         "datetimeoffset",
                                                         "datetime",
                                                         "varbinary(max)",
                                                         "xml"};

// The first four belong to the MergeTree family, which stores sorted parts and uses a sorting key;
// Memory and the three Log engines do not. The names are given without parentheses or arguments.
constexpr std::array<std::string_view, 8> kEngines = {
    "MergeTree", "ReplacingMergeTree", "SummingMergeTree", "AggregatingMergeTree", "Memory", "Log",
    "TinyLog",   "StripeLog"};
// Arguments are part of the text because SkipIndexDef::index_type holds the type and its arguments
// in one string. ngrambf_v1 has one argument more than tokenbf_v1: the leading n-gram length, here
// 3, while tokenbf_v1 splits text into whole tokens.
constexpr std::array<std::string_view, 5> kSkipIndexTypes = {
    "minmax", "set(100)", "bloom_filter(0.01)", "ngrambf_v1(3, 256, 2, 0)",
    "tokenbf_v1(256, 2, 0)"};
// Names only: the value of a setting has to come from the caller. They are settings of MergeTree
// tables, so they do not suit the Memory and Log engines in the list above.
constexpr std::array<std::string_view, 5> kSettings = {
    "ttl_only_drop_parts", "merge_with_ttl_timeout", "index_granularity_bytes",
    "min_bytes_for_wide_part", "storage_policy"};

}  // namespace

// The numbers stand for MySQL, PostgreSQL, SQLite, DuckDB, ClickHouse and SQL Server, from 0 to 5,
// and must stay equal to the driver's dialect values. The arrays differ in length, but each
// converts to the same span type, which carries its size: dialect 2 gives a span of 5 entries.
std::span<const std::string_view> type_presets(std::uint8_t dialect) {
    switch (dialect) {
        case 0:
            return kMysql;
        case 1:
            return kPostgres;
        case 2:
            return kSqlite;
        case 3:
            return kDuckdb;
        case 4:
            return kClickhouse;
        case 5:
            return kSqlServer;
        // An unknown dialect gives an empty span, not an error, so test for empty before reading
        // the first entry.
        default:
            return {};
    }
}

// The result need not be an entry of the same dialect's type list: dialect 1 gives int here, while
// its list spells the type integer. Each view points at a string literal, so it stays valid for
// the whole program.
std::string_view default_id_type(std::uint8_t dialect) {
    switch (dialect) {
        case 0:
            return "int unsigned";
        case 3:
            return "INTEGER";
        case 4:
            return "UInt64";
        // Covers PostgreSQL, SQLite and SQL Server as well as unknown numbers, so the result is
        // never empty, unlike that of type_presets.
        default:
            return "int";
    }
}

std::span<const std::string_view> engine_presets() {
    return kEngines;
}

std::span<const std::string_view> skip_index_type_presets() {
    return kSkipIndexTypes;
}

std::span<const std::string_view> setting_presets() {
    return kSettings;
}

}  // namespace velmo::db::sql::create_table_form
