/*
 * Translates stored connection settings into the settings of each database client and offers the
 * results as one table of functions. engine_openers fills that table; a caller picks the entry for
 * its engine, which copies the settings, creates or connects the driver and moves it into a
 * DriverHandle. When a step fails, its error is handed on unchanged and no handle is made. The TLS
 * modes are mapped separately for each client, because the clients do not offer the same choices.
 */
#include "db/engines/engine_openers.h"

#include "db/clickhouse/clickhouse_driver.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/engines/mysql_openers.h"
#include "db/engines/redis_opener.h"
#include "db/engines/sqlserver_opener.h"
#include "db/postgres/connection.h"
#include "db/postgres/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "tunnel/tunnel_opener.h"

namespace velmo::db::engines {

using storage::DbResult;
using storage::DriverHandle;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// newly added mode.
postgres::TlsMode postgres_tls_mode(storage::SslMode mode) {
    switch (mode) {
        case storage::SslMode::Disabled:
            return postgres::TlsMode::Disabled;
        case storage::SslMode::Preferred:
            return postgres::TlsMode::Preferred;
        case storage::SslMode::Required:
            return postgres::TlsMode::Required;
        case storage::SslMode::VerifyCa:
            return postgres::TlsMode::VerifyCa;
        case storage::SslMode::VerifyIdentity:
            return postgres::TlsMode::VerifyIdentity;
    }
    return postgres::TlsMode::VerifyIdentity;  // an unknown mode gets the strictest check
}

// An absent path stays absent instead of becoming an empty string, so the client can tell "not
// set" from a path.
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return path->string();
}

// The PostgreSQL client's settings for the manager's configuration.
postgres::ConnectSettings postgres_connect_settings(const storage::PostgresClientConfig& config) {
    // Fields not assigned below keep the defaults of ConnectSettings.
    postgres::ConnectSettings settings;
    settings.host = config.host;
    settings.port = config.port;
    settings.user = config.user;
    settings.database = config.dbname;
    settings.password = config.password;
    settings.application_name = config.application_name;
    settings.connect_timeout = config.connect_timeout;
    settings.tls.mode = postgres_tls_mode(config.tls.mode);
    // The paths are passed on whatever the mode is, so they may be set even when TLS is disabled.
    settings.tls.ca_path = path_text(config.tls.ca_path);
    settings.tls.cert_path = path_text(config.tls.cert_path);
    settings.tls.key_path = path_text(config.tls.key_path);
    return settings;
}

DbResult<DriverHandle> open_file_driver(const storage::StoredConnectionConfig& record) {
    auto file = storage::file_database(record);
    if (!file) return std::unexpected(std::move(file.error()));
    // Whatever is not DuckDB is opened as SQLite below, so a further file-based kind needs its own
    // branch before that point.
    if (file->kind == storage::DbKind::DuckDb) {
        auto driver = duckdb::DuckDbDriver::create(file->path, file->read_only);
        if (!driver) return std::unexpected(std::move(driver.error()));
        // The driver is moved out of the result, which leaves the handle as its owner.
        return DriverHandle(std::move(*driver));
    }
    auto driver = sqlite::SqliteDriver::create(file->path.string());
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

// The settings are a temporary that lives until connect returns.
DbResult<DriverHandle> connect_postgres(const storage::PostgresClientConfig& config) {
    auto driver = postgres::connect(postgres_connect_settings(config));
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

// HTTP has no TLS negotiation: "preferred" speaks plain HTTP, the other modes HTTPS.
clickhouse::TlsVerify clickhouse_tls(storage::SslMode mode) {
    switch (mode) {
        case storage::SslMode::Disabled:
        case storage::SslMode::Preferred:
            return clickhouse::TlsVerify::None;
        // This is the first mode that switches to HTTPS; the two after it ask for the CA and the
        // identity variants.
        case storage::SslMode::Required:
            return clickhouse::TlsVerify::Encrypt;
        case storage::SslMode::VerifyCa:
            return clickhouse::TlsVerify::Ca;
        case storage::SslMode::VerifyIdentity:
            return clickhouse::TlsVerify::Identity;
    }
    // A value outside the enumerators gets the strictest check, as it does for PostgreSQL.
    return clickhouse::TlsVerify::Identity;
}

DbResult<DriverHandle> connect_clickhouse(const storage::ClickHouseSettings& settings) {
    clickhouse::HttpClientSettings client;
    client.host = settings.host;
    client.port = settings.port;
    client.user = settings.user;
    client.password = settings.password;
    client.tls = clickhouse_tls(settings.tls.mode);
    client.ca_file = path_text(settings.tls.ca_path);
    client.cert_file = path_text(settings.tls.cert_path);
    client.key_file = path_text(settings.tls.key_path);
    // The database name travels beside the client settings, not inside them. The settings are
    // moved, so client must not be read after this call.
    auto driver = clickhouse::ClickHouseDriver::connect(std::move(client), settings.database);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

}  // namespace

storage::EngineOpeners engine_openers() {
    // Building the table connects no database; the drivers are made when an entry is called. The
    // functions local to this namespace block can be reached from elsewhere only through these
    // entries.
    storage::EngineOpeners openers;
    openers.open_file_driver = open_file_driver;
    openers.connect_postgres = connect_postgres;
    // MySQL is spread over four entries, for connecting, pinging, making a pool and making a
    // driver, where PostgreSQL and ClickHouse have a single one.
    openers.mysql_connect = mysql_connect;
    openers.mysql_ping = mysql_ping;
    openers.new_mysql_pool = new_mysql_pool;
    openers.mysql_driver = mysql_driver;
    // This entry stores what tunnel_opener returns, so that function runs now; the entries around
    // it store the functions themselves.
    openers.open_tunnel = tunnel::tunnel_opener();
    openers.connect_clickhouse = connect_clickhouse;
    openers.connect_redis = db::engines::connect_redis;
    openers.open_sql_server = db::engines::open_sql_server;
    return openers;
}

}  // namespace velmo::db::engines
