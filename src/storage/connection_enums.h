#pragma once

// The enumerations of a stored connection record, in declaration order; each names array gives the
// JSON names in that order (the position is the value's code). Their characters are one array per
// table (lib/name_table.h), which a start reading the saved connections finds in one place.

#include <array>
#include <cstdint>
#include <string_view>

#include "db/tls/ssl_config.h"
#include "lib/name_table.h"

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
namespace detail {
inline constexpr char kDbKindText[] =
    "mysql\0mariadb\0postgres\0sqlite\0clickhouse\0redis\0mongodb\0sqlserver\0valkey\0tidb\0"
    "cockroachdb\0duckdb";
}
inline constexpr auto kDbKindNames = lib::split_names<12>(detail::kDbKindText);

// SQLite and DuckDB: a database file on this machine, with no server, user or password.
constexpr bool is_database_file_kind(DbKind kind) {
    return kind == DbKind::Sqlite || kind == DbKind::DuckDb;
}

enum class ColorTag : std::uint8_t { None, Red, Yellow, Green, Cyan, Blue, Magenta };
using ConnectionColor = ColorTag;
namespace detail {
inline constexpr char kColorTagText[] = "none\0red\0yellow\0green\0cyan\0blue\0magenta";
}
inline constexpr auto kColorTagNames = lib::split_names<7>(detail::kColorTagText);

// Older label of a connection, only read from stored records.
enum class ConnectionEnvironment : std::uint8_t {
    Local,
    Development,
    Testing,
    Staging,
    Production
};
namespace detail {
inline constexpr char kConnectionEnvironmentText[] =
    "local\0development\0testing\0staging\0production";
}
inline constexpr auto kConnectionEnvironmentNames =
    lib::split_names<5>(detail::kConnectionEnvironmentText);

enum class WriteProtection : std::uint8_t { Off, Dangerous, Confirm, ReadOnly };
namespace detail {
inline constexpr char kWriteProtectionText[] = "off\0dangerous\0confirm\0read_only";
}
inline constexpr auto kWriteProtectionNames = lib::split_names<4>(detail::kWriteProtectionText);

enum class AiAccess : std::uint8_t { Off, ReadOnly, ProposeWrites, AutoWrites };
namespace detail {
inline constexpr char kAiAccessText[] = "off\0read_only\0propose_writes\0auto_writes";
}
inline constexpr auto kAiAccessNames = lib::split_names<4>(detail::kAiAccessText);

using db::tls::kSslModeNames;
using db::tls::SslMode;

enum class RedisMode : std::uint8_t { Standalone, Sentinel, Cluster };
namespace detail {
inline constexpr char kRedisModeText[] = "standalone\0sentinel\0cluster";
}
inline constexpr auto kRedisModeNames = lib::split_names<3>(detail::kRedisModeText);

enum class SentinelAuth : std::uint8_t { None, SameAsData, Separate };
namespace detail {
inline constexpr char kSentinelAuthText[] = "none\0same_as_data\0separate";
}
inline constexpr auto kSentinelAuthNames = lib::split_names<3>(detail::kSentinelAuthText);

enum class SqlServerAuth : std::uint8_t {
    Sql,
    Windows,
    Kerberos,
    EntraPassword,
    EntraServicePrincipal,
    EntraInteractive,
    EntraToken,
};
namespace detail {
inline constexpr char kSqlServerAuthText[] =
    "sql\0windows\0kerberos\0entra_password\0entra_service_principal\0entra_interactive\0"
    "entra_token";
}
inline constexpr auto kSqlServerAuthNames = lib::split_names<7>(detail::kSqlServerAuthText);

namespace detail {
inline constexpr char kSshAuthMethodText[] = "password\0private_key\0agent";
}
inline constexpr auto kSshAuthMethodNames = lib::split_names<3>(detail::kSshAuthMethodText);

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
