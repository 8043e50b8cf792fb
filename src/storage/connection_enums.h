#pragma once

// The enumerations of a stored connection record, in declaration order; each names array gives the
// JSON names in that order (the position is the value's code).

#include <array>
#include <cstdint>
#include <string_view>

#include "db/tls/ssl_config.h"

namespace velmo::storage {

enum class DbKind : std::uint8_t {
    MySql,
    MariaDb,
    Postgres,
    Sqlite,
    ClickHouse,
    Redis,
    MongoDb,
    SqlServer,
    Valkey,
    TiDb,
    CockroachDb,
    DuckDb,
};
inline constexpr std::array<std::string_view, 12> kDbKindNames = {
    "mysql",   "mariadb",   "postgres", "sqlite", "clickhouse",  "redis",
    "mongodb", "sqlserver", "valkey",   "tidb",   "cockroachdb", "duckdb",
};

// SQLite and DuckDB: a database file on this machine, with no server, user or password.
constexpr bool is_database_file_kind(DbKind kind) {
    return kind == DbKind::Sqlite || kind == DbKind::DuckDb;
}

enum class ColorTag : std::uint8_t { None, Red, Yellow, Green, Cyan, Blue, Magenta };
using ConnectionColor = ColorTag;
inline constexpr std::array<std::string_view, 7> kColorTagNames = {
    "none", "red", "yellow", "green", "cyan", "blue", "magenta",
};

// Older label of a connection, only read from stored records.
enum class ConnectionEnvironment : std::uint8_t {
    Local,
    Development,
    Testing,
    Staging,
    Production
};
inline constexpr std::array<std::string_view, 5> kConnectionEnvironmentNames = {
    "local", "development", "testing", "staging", "production",
};

enum class WriteProtection : std::uint8_t { Off, Dangerous, Confirm, ReadOnly };
inline constexpr std::array<std::string_view, 4> kWriteProtectionNames = {
    "off",
    "dangerous",
    "confirm",
    "read_only",
};

enum class AiAccess : std::uint8_t { Off, ReadOnly, ProposeWrites, AutoWrites };
inline constexpr std::array<std::string_view, 4> kAiAccessNames = {
    "off",
    "read_only",
    "propose_writes",
    "auto_writes",
};

using db::tls::kSslModeNames;
using db::tls::SslMode;

enum class RedisMode : std::uint8_t { Standalone, Sentinel, Cluster };
inline constexpr std::array<std::string_view, 3> kRedisModeNames = {"standalone", "sentinel",
                                                                    "cluster"};

enum class SentinelAuth : std::uint8_t { None, SameAsData, Separate };
inline constexpr std::array<std::string_view, 3> kSentinelAuthNames = {"none", "same_as_data",
                                                                       "separate"};

enum class SqlServerAuth : std::uint8_t {
    Sql,
    Windows,
    Kerberos,
    EntraPassword,
    EntraServicePrincipal,
    EntraInteractive,
    EntraToken,
};
inline constexpr std::array<std::string_view, 7> kSqlServerAuthNames = {
    "sql",
    "windows",
    "kerberos",
    "entra_password",
    "entra_service_principal",
    "entra_interactive",
    "entra_token",
};

inline constexpr std::array<std::string_view, 3> kSshAuthMethodNames = {"password", "private_key",
                                                                        "agent"};

// The JSON name of any of the enumerations above.
constexpr std::string_view json_name(DbKind v) {
    return kDbKindNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(ColorTag v) {
    return kColorTagNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(ConnectionEnvironment v) {
    return kConnectionEnvironmentNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(WriteProtection v) {
    return kWriteProtectionNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(AiAccess v) {
    return kAiAccessNames[static_cast<size_t>(v)];
}
using db::tls::json_name;
constexpr std::string_view json_name(RedisMode v) {
    return kRedisModeNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(SentinelAuth v) {
    return kSentinelAuthNames[static_cast<size_t>(v)];
}
constexpr std::string_view json_name(SqlServerAuth v) {
    return kSqlServerAuthNames[static_cast<size_t>(v)];
}

}  // namespace velmo::storage
