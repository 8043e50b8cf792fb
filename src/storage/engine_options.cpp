/*
 * Turns a connection record and its already fetched secrets into the settings each engine's
 * connect call takes, without connecting to anything. `effective` is the record as it will be
 * dialled, with the tunnel's local host and port when there is one, while `stored` is the record
 * as saved. Blank text is mostly treated as absent and replaced by an engine default or left out.
 * Two builders can fail: the Redis one on a bad node list and file_database on a missing path or a
 * wrong kind. SQL Server's Entra sign-ins defer their work to a callback that fetches the token
 * when it is called.
 */
#include "storage/engine_options.h"

#include <array>

#include "lib/decimal_text.h"
#include "lib/i18n.h"
#include "storage/text_trim.h"

namespace velmo::storage {
namespace {

using db::driver::DbError;

std::string trimmed(std::string_view text) {
    return std::string(trim_white_space(text));
}

// Blank text counts as not given: "  " yields none, while " app " yields "app".
std::optional<std::string> trimmed_or_none(std::string_view text) {
    auto value = trimmed(text);
    if (value.empty()) return std::nullopt;
    return value;
}

// Indexed by the numeric value of DbKind, so the order must match that enum: value 0 reads "MySQL"
// and value 11 "DuckDB". A new kind needs its name at the same position and a larger array size.
constexpr std::array<std::string_view, 12> kEngineDisplayNames = {
    "MySQL",   "MariaDB",    "PostgreSQL", "SQLite", "ClickHouse",  "Redis",
    "MongoDB", "SQL Server", "Valkey",     "TiDB",   "CockroachDB", "DuckDB",
};

}  // namespace

// The index is not range-checked, so `kind` must be one of the twelve kinds that have a name in
// the table.
std::string_view engine_display_name(DbKind kind) {
    return kEngineDisplayNames[static_cast<std::size_t>(kind)];
}

PostgresClientConfig postgres_client_config(const StoredConnectionConfig& effective,
                                            const std::optional<std::string>& password,
                                            const SslConfig& ssl) {
    PostgresClientConfig out;
    out.host = effective.host;
    out.port = effective.port;
    out.user = effective.user;
    out.dbname = effective.database ? trimmed(*effective.database) : std::string();
    // Covers both a missing database and one of blanks, since trimming leaves an empty string in
    // either case.
    if (out.dbname.empty()) out.dbname = "postgres";
    out.application_name = "Velmo";
    out.connect_timeout = kPostgresConnectTimeout;
    out.password = password;
    out.tls = tls_settings(ssl);
    return out;
}

MySqlClientOptions mysql_opts(const StoredConnectionConfig& effective,
                              const std::optional<std::string>& password, const SslConfig& ssl) {
    // The values are matched by position, so this order must follow the members of
    // MySqlClientOptions.
    return {effective.host,     effective.port,       effective.user,     password,
            effective.database, kMySqlConnectTimeout, mysql_ssl_opts(ssl)};
}

ClickHouseSettings clickhouse_settings(const StoredConnectionConfig& effective,
                                       const std::optional<std::string>& password,
                                       const SslConfig& ssl) {
    ClickHouseSettings out;
    out.user = trimmed(effective.user);
    if (out.user.empty()) out.user = "default";
    out.host = effective.host;
    out.port = effective.port;
    out.password = password;
    // A database of blanks is none: the user's default applies.
    if (effective.database && !trim_white_space(*effective.database).empty())
        out.database = effective.database;
    out.tls = tls_settings(ssl);
    return out;
}

// Missing text and text that does not parse both select database 0 without an error; " 3 " is
// trimmed first and selects 3.
std::uint32_t redis_db_index(const std::optional<std::string>& text) {
    if (!text) return 0;
    return lib::parse_database_number(trim_white_space(*text)).value_or(0);
}

// The mode decides which record supplies the servers. Standalone dials the host and port of
// `effective`, and so goes through a tunnel, whereas Sentinel and Cluster take their node lists
// from `stored` and ignore the routed host and port.
std::expected<RedisConnectSettings, DbError> redis_connect_settings(
    const StoredConnectionConfig& stored, const StoredConnectionConfig& effective,
    const std::optional<std::string>& password, const std::optional<std::string>& sentinel_password,
    std::chrono::milliseconds timeout) {
    RedisConnectSettings out;
    // The data user and password must be set before the switch, because the SameAsData case copies
    // them from `out`.
    out.user = trimmed_or_none(effective.user);
    out.password = password;
    switch (stored.redis.mode) {
        case RedisMode::Standalone:
            out.deployment = RedisStandalone{effective.host, effective.port};
            out.database = redis_db_index(effective.database);
            break;
        case RedisMode::Sentinel: {
            auto nodes = parse_redis_nodes(stored);
            if (!nodes) return std::unexpected(DbError::connection(nodes.error()));
            // The two empty braces leave the Sentinel user and password unset, which is how
            // SentinelAuth::None ends up sending neither.
            RedisSentinel sentinel{std::move(*nodes), trimmed(stored.redis.master_name), {}, {}};
            switch (stored.redis.sentinel_auth) {
                case SentinelAuth::None:
                    break;
                case SentinelAuth::SameAsData:
                    sentinel.sentinel_user = out.user;
                    sentinel.sentinel_password = out.password;
                    break;
                case SentinelAuth::Separate:
                    // A blank Sentinel user becomes none, leaving just the separate password; the
                    // data credentials are not used as a fallback.
                    sentinel.sentinel_user = trimmed_or_none(stored.redis.sentinel_user);
                    sentinel.sentinel_password = sentinel_password;
                    break;
            }
            out.deployment = std::move(sentinel);
            out.database = redis_db_index(effective.database);
            break;
        }
        case RedisMode::Cluster: {
            auto nodes = parse_redis_nodes(stored);
            if (!nodes) return std::unexpected(DbError::connection(nodes.error()));
            out.deployment = RedisCluster{std::move(*nodes)};
            out.database = 0;  // a cluster has only database 0
            break;
        }
    }
    out.tls = tls_settings(stored.ssl);
    out.timeout = timeout;
    return out;
}

MongoConnectSettings mongo_connect_settings(const StoredConnectionConfig& stored,
                                            const StoredConnectionConfig& effective,
                                            const std::optional<std::string>& password,
                                            std::chrono::milliseconds timeout) {
    MongoConnectSettings out;
    out.host = trimmed(effective.host);
    out.port = effective.port;
    out.user = trimmed(effective.user);
    out.password = password;
    out.srv = stored.mongo.srv;
    out.auth_source = stored.mongo.auth_source;
    out.options = stored.mongo.options;
    out.tls = tls_settings(stored.ssl);
    // Read from the saved SSH settings and not from the host, so `effective` is expected to be the
    // routed record whenever those settings exist.
    out.through_tunnel = stored.ssh.has_value();
    out.timeout = timeout;
    return out;
}

std::optional<std::string> certificate_host(const StoredConnectionConfig& stored, bool tunnelled) {
    if (!tunnelled) return std::nullopt;
    return trimmed(stored.host);
}

// What `secret` means depends on the sign-in: a password for Sql and Windows, the access token
// itself for EntraToken, and an input to the token request for the three callback kinds. The
// database comes from the parameter; `effective.database` is not read here.
SqlServerConnectSettings sqlserver_connect_settings(const StoredConnectionConfig& effective,
                                                    const std::optional<std::string>& secret,
                                                    const SslConfig& ssl, std::string database,
                                                    std::chrono::milliseconds timeout,
                                                    std::shared_ptr<EntraTokenProvider> entra,
                                                    const std::string& default_client_id) {
    using S = SqlServerConnectSettings;
    S out;
    out.host = trimmed(effective.host);
    out.port = effective.port;
    const std::string user = trimmed(effective.user);
    switch (effective.sqlserver.auth) {
        case SqlServerAuth::Sql:
            out.sign_in = S::SqlLogin{user, secret};
            break;
        case SqlServerAuth::Windows:
            out.sign_in = S::Ntlm{user, secret};
            break;
        case SqlServerAuth::Kerberos:
            // Neither the user nor the secret is passed on for this sign-in.
            out.sign_in = S::Integrated{};
            break;
        case SqlServerAuth::EntraToken:
            out.sign_in = S::FixedToken{secret};
            break;
        case SqlServerAuth::EntraPassword:
        case SqlServerAuth::EntraServicePrincipal:
        case SqlServerAuth::EntraInteractive: {
            // Built now and moved into the callback, which may run after `effective` and `secret`
            // are gone; the callback likewise holds its own share of the token provider.
            auto request = entra_request(effective, secret, default_client_id);
            out.sign_in = S::TokenCallback{
                [entra = std::move(entra),
                 request = std::move(request)]() -> std::expected<std::string, DbError> {
                    // A missing provider does not fail the building of the settings; the error
                    // appears only when a token is asked for.
                    if (!entra)
                        return std::unexpected(
                            DbError::connection("Microsoft Entra ID sign-in is not available"));
                    // The browser is ruled out even for EntraInteractive, so a connect in the
                    // background does not open a sign-in page.
                    return entra_access_token(*entra, request, /*no_browser=*/true);
                }};
            break;
        }
    }
    out.tls = tls_settings(ssl);
    out.database = std::move(database);
    out.timeout = timeout;
    return out;
}

// No database, an empty name and a name of blanks all give "master"; " orders " gives "orders".
std::string sqlserver_database(const StoredConnectionConfig& config) {
    std::string name = config.database ? trimmed(*config.database) : std::string();
    return name.empty() ? std::string("master") : name;
}

std::expected<FileDatabase, DbError> file_database(const StoredConnectionConfig& config) {
    switch (config.kind) {
        case DbKind::Sqlite:
            // Only the presence of a path is tested; whether the file exists is left to the open
            // itself.
            if (!config.path)
                return std::unexpected(
                    DbError::connection(lib::i18n::t("connection.storage.choose_sqlite_file")));
            // The last field is always false for SQLite, whatever the record's write protection;
            // for DuckDB it is true exactly when that protection is ReadOnly.
            return FileDatabase{DbKind::Sqlite, *config.path, false};
        case DbKind::DuckDb:
            if (!config.path)
                return std::unexpected(
                    DbError::connection(lib::i18n::t("connection.storage.choose_duckdb_file")));
            return FileDatabase{DbKind::DuckDb, *config.path,
                                config.write_protection == WriteProtection::ReadOnly};
        // A new file engine needs its own case here and a place in the kind test of
        // open_file_driver, or its records are refused.
        default:
            return std::unexpected(DbError::connection(
                std::string(engine_display_name(config.kind)) + " is not a file database"));
    }
}

}  // namespace velmo::storage
