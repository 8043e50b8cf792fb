#pragma once

// The client settings of each engine, built from the stored record (TLS, tunnel and engine
// settings) and the effective record (host, port, user and database after the tunnel rewrite).
// The engine clients connect with them; their failures get the TLS hint of tls_hints.h.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/driver/db_error.h"
#include "storage/connection_record.h"
#include "storage/entra_tokens.h"
#include "storage/record_validation.h"
#include "storage/tls_settings.h"

namespace velmo::storage {

// Connect time limits the connection manager passes.
inline constexpr std::chrono::seconds kTestConnectTimeout{5};
inline constexpr std::chrono::seconds kMySqlConnectTimeout{5};
inline constexpr std::chrono::seconds kPostgresConnectTimeout{5};
inline constexpr std::chrono::seconds kMongoOpenTimeout{10};
inline constexpr std::chrono::seconds kRedisOpenTimeout{10};
inline constexpr std::chrono::seconds kSqlServerOpenTimeout{10};

// PostgreSQL and CockroachDB.
struct PostgresClientConfig {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string dbname;
    std::string application_name;
    std::chrono::seconds connect_timeout{0};
    std::optional<std::string> password;
    TlsSettings tls;

    bool operator==(const PostgresClientConfig&) const = default;
};
PostgresClientConfig postgres_client_config(const StoredConnectionConfig& effective,
                                            const std::optional<std::string>& password,
                                            const SslConfig& ssl);

// The MySQL family (MySQL, MariaDB, TiDB); the connect with its plain-text retry in mode
// "preferred" belongs to the TLS layer.
using db::driver::MySqlClientOptions;
MySqlClientOptions mysql_opts(const StoredConnectionConfig& effective,
                              const std::optional<std::string>& password, const SslConfig& ssl);

struct ClickHouseSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::optional<std::string> password;
    std::optional<std::string> database;
    TlsSettings tls;

    bool operator==(const ClickHouseSettings&) const = default;
};
ClickHouseSettings clickhouse_settings(const StoredConnectionConfig& effective,
                                       const std::optional<std::string>& password,
                                       const SslConfig& ssl);

// Redis and Valkey deployments.
struct RedisStandalone {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const RedisStandalone&) const = default;
};
struct RedisSentinel {
    std::vector<NodeAddress> sentinels;
    std::string master_name;
    std::optional<std::string> sentinel_user;
    std::optional<std::string> sentinel_password;
    bool operator==(const RedisSentinel&) const = default;
};
struct RedisCluster {
    std::vector<NodeAddress> seeds;
    bool operator==(const RedisCluster&) const = default;
};

struct RedisConnectSettings {
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::variant<RedisStandalone, RedisSentinel, RedisCluster> deployment;
    std::uint32_t database = 0;
    TlsSettings tls;
    std::chrono::milliseconds timeout{0};

    bool operator==(const RedisConnectSettings&) const = default;
};
// Fails, before anything connects, when the Sentinel or cluster node list cannot be read.
std::expected<RedisConnectSettings, db::driver::DbError> redis_connect_settings(
    const StoredConnectionConfig& stored, const StoredConnectionConfig& effective,
    const std::optional<std::string>& password, const std::optional<std::string>& sentinel_password,
    std::chrono::milliseconds timeout);

// The Redis database number of a text: trimmed, an optional "+", decimal digits of an unsigned
// 32-bit number; 0 when absent, empty, not a number or too large.
std::uint32_t redis_db_index(const std::optional<std::string>& text);

struct MongoConnectSettings {
    std::string host;
    std::uint16_t port = 0;
    std::string user;  // may be empty
    std::optional<std::string> password;
    bool srv = false;
    std::optional<std::string> auth_source;
    std::string options;
    TlsSettings tls;
    bool through_tunnel = false;
    std::chrono::milliseconds timeout{0};

    bool operator==(const MongoConnectSettings&) const = default;
};
MongoConnectSettings mongo_connect_settings(const StoredConnectionConfig& stored,
                                            const StoredConnectionConfig& effective,
                                            const std::optional<std::string>& password,
                                            std::chrono::milliseconds timeout);

struct SqlServerConnectSettings {
    struct SqlLogin {
        std::string user;
        std::optional<std::string> password;
    };
    struct Ntlm {
        std::string user;
        std::optional<std::string> password;
    };
    struct Integrated {};
    struct FixedToken {
        std::optional<std::string> token;
    };
    // Called by the client while it signs in; never opens a browser.
    using TokenSource = std::function<std::expected<std::string, db::driver::DbError>()>;
    struct TokenCallback {
        TokenSource token;
    };

    std::string host;
    std::uint16_t port = 0;
    std::variant<SqlLogin, Ntlm, Integrated, FixedToken, TokenCallback> sign_in;
    TlsSettings tls;
    // The name the server's certificate must carry when `host` is an SSH tunnel's local end.
    std::optional<std::string> tls_host;
    std::string database;
    std::chrono::milliseconds timeout{0};
};
// Through an SSH tunnel the server's certificate still names the record's own host.
std::optional<std::string> certificate_host(const StoredConnectionConfig& stored, bool tunnelled);
SqlServerConnectSettings sqlserver_connect_settings(const StoredConnectionConfig& effective,
                                                    const std::optional<std::string>& secret,
                                                    const SslConfig& ssl, std::string database,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<EntraTokenProvider> entra,
                                                    const std::string& default_client_id);

// The database a SQL Server connection test opens: the record's, trimmed, else "master".
std::string sqlserver_database(const StoredConnectionConfig& config);

// What a file engine opens: the driver of `kind` on `path`, read-only when `read_only`.
struct FileDatabase {
    DbKind kind = DbKind::Sqlite;
    std::filesystem::path path;
    bool read_only = false;

    bool operator==(const FileDatabase&) const = default;
};
// SQLite and DuckDB records; any other kind or a record without a file is a connection-failed
// error.
std::expected<FileDatabase, db::driver::DbError> file_database(
    const StoredConnectionConfig& config);

// "MySQL", "PostgreSQL", "SQL Server", ...
std::string_view engine_display_name(DbKind kind);

}  // namespace velmo::storage
