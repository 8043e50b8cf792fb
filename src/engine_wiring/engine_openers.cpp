/*
 * Gives the connection manager one table of functions that open each kind of database. A typical
 * opener first checks that its client library loads, then turns the manager's settings into the
 * client's own, TLS included, and only then connects; the first step that fails is returned as an
 * error value. The table's prepare_engine can start loading the same libraries on background
 * threads beforehand, but the openers make their own check and do not depend on it.
 */
#include "engine_wiring/engine_openers.h"

#include <string_view>
#include <thread>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/mongo/driver/mongo_driver.h"
#include "db/postgres/connection.h"
#include "db/postgres/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "db/tls/client_config.h"
#include "db/tls/engines/clickhouse_client.h"
#include "engine_wiring/mysql_openers.h"
#include "engine_wiring/redis_opener.h"
#include "engine_wiring/sqlserver_opener.h"
#include "engine_wiring/tunnel_opener.h"
#include "lazy_library/lazy_library.h"
#include "storage/mongo_connect_settings.h"

namespace velmo::engine_wiring {

using storage::DbResult;
using storage::DriverHandle;

namespace {

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// mode added later. The return after it catches a value outside the enum, such as one made by a
// cast.
db::postgres::TlsMode postgres_tls_mode(storage::SslMode mode) {
    switch (mode) {
        case storage::SslMode::Disabled:
            return db::postgres::TlsMode::Disabled;
        case storage::SslMode::Preferred:
            return db::postgres::TlsMode::Preferred;
        case storage::SslMode::Required:
            return db::postgres::TlsMode::Required;
        case storage::SslMode::VerifyCa:
            return db::postgres::TlsMode::VerifyCa;
        case storage::SslMode::VerifyIdentity:
            return db::postgres::TlsMode::VerifyIdentity;
    }
    return db::postgres::TlsMode::VerifyIdentity;  // an unknown mode gets the strictest check
}

// The fields are filled by position and the three paths share one type, so a swapped pair would
// still compile. Keep the order mode, CA, certificate, key.
storage::SslConfig ssl_config(const storage::TlsSettings& tls) {
    return storage::SslConfig{tls.mode, tls.ca_path, tls.cert_path, tls.key_path};
}

// The PostgreSQL client's settings for the manager's configuration; the TLS files are read and
// checked first, so a bad file is reported as such before anything connects.
DbResult<db::postgres::ConnectSettings> postgres_connect_settings(
    const storage::PostgresClientConfig& config) {
    db::postgres::ConnectSettings settings;
    settings.host = config.host;
    settings.port = config.port;
    settings.user = config.user;
    settings.database = config.dbname;
    settings.password = config.password;
    settings.application_name = config.application_name;
    settings.connect_timeout = config.connect_timeout;
    const auto mode = postgres_tls_mode(config.tls.mode);
    settings.tls.mode = mode;
    // With TLS disabled this step is skipped, so certificate paths still present in the settings
    // are not read here and cannot fail the connection.
    if (config.tls.mode != storage::SslMode::Disabled) {
        auto built = db::tls::client_config(ssl_config(config.tls));
        if (!built) return std::unexpected(std::move(built.error()));
        const auto& client = *built;
        // This replaces the whole TLS part, including the mode set above, which is why the mode is
        // passed again. The configuration may be empty even on success; the client then gets a
        // null pointer.
        settings.tls = db::postgres::tls_options(mode, client ? client->get() : nullptr);
    }
    return settings;
}

// An engine library loaded at its first call that cannot be loaded fails the connection with the
// reason instead of ending the program.
std::optional<db::driver::DbError> library_problem(std::initializer_list<std::string_view> labels) {
    // Labels are tried in the order given and the first problem ends the loop: with "bson" and
    // "mongoc", a failing "bson" is reported and "mongoc" is not tried.
    for (const auto label : labels)
        if (auto problem = lazy_library::load_problem(label))
            return db::driver::DbError::connection(std::move(*problem));
    return std::nullopt;
}

// The record is resolved to a file first, so a record that names no usable database fails before
// an engine is touched.
DbResult<DriverHandle> open_file_driver(const storage::StoredConnectionConfig& record) {
    auto file = storage::file_database(record);
    if (!file) return std::unexpected(std::move(file.error()));
    if (file->kind == storage::DbKind::DuckDb) {
        if (auto problem = library_problem({"duckdb"})) return std::unexpected(std::move(*problem));
        auto driver = db::duckdb::DuckDbDriver::create(file->path, file->read_only);
        if (!driver) return std::unexpected(std::move(driver.error()));
        return DriverHandle(std::move(*driver));
    }
    // Whatever kind is not DuckDb ends up here and is opened as SQLite, so another file engine
    // needs its own branch above this line.
    auto driver = db::sqlite::SqliteDriver::create(file->path.string());
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

DbResult<DriverHandle> connect_postgres(const storage::PostgresClientConfig& config) {
    // Checked before the settings are built, so when both the library and a TLS file are bad, the
    // library is the problem reported.
    if (auto problem = library_problem({"pq"})) return std::unexpected(std::move(*problem));
    auto settings = postgres_connect_settings(config);
    if (!settings) return std::unexpected(std::move(settings.error()));
    auto driver = db::postgres::connect(*settings);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

DbResult<DriverHandle> connect_clickhouse(const storage::ClickHouseSettings& settings) {
    if (auto problem = library_problem({"curl"})) return std::unexpected(std::move(*problem));
    // Stays empty when TLS is disabled, and also when client_config succeeds without giving a
    // configuration; the client is created with it either way.
    db::tls::SharedClientConfig config;
    if (settings.tls.mode != storage::SslMode::Disabled) {
        auto built = db::tls::client_config(ssl_config(settings.tls));
        if (!built) return std::unexpected(std::move(built.error()));
        // The first star opens the result, the second the optional inside it.
        if (*built) config = std::move(**built);
    }
    auto client = db::tls::clickhouse_client(settings.host, settings.port, settings.user,
                                             settings.password, std::move(config));
    // The database name goes to the driver here, while address, sign-in and TLS are already in the
    // client.
    auto driver = db::clickhouse::ClickHouseDriver::connect(std::move(client), settings.database);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return DriverHandle(std::move(*driver));
}

DbResult<storage::MongoOpened> connect_mongodb(const storage::MongoConnectSettings& settings,
                                               std::shared_ptr<db::driver::StatementLog> log) {
    if (auto problem = library_problem({"bson", "mongoc"}))
        return std::unexpected(std::move(*problem));
    auto options = storage::mongo_client_options(settings);
    if (!options) return std::unexpected(std::move(options.error()));
    // The statement log is attached only after this succeeds, so a failed connect leaves the log
    // unused.
    auto driver = db::mongo::MongoDriver::connect(*options);
    if (!driver) return std::unexpected(std::move(driver.error()));
    (*driver)->set_statement_log(std::move(log));
    // Both members get the same driver object, not two connections, so the log set on it applies
    // through either.
    return storage::MongoOpened{*driver, *driver};
}

// The MySQL slots answer with MySqlError rather than DbError, so they ask for the load problem
// directly instead of going through library_problem.
std::expected<storage::MySqlConnected, db::driver::MySqlError> connect_mysql(
    const storage::MySqlClientOptions& options, const storage::SslConfig& ssl) {
    if (auto problem = lazy_library::load_problem("mariadb"))
        return std::unexpected(db::driver::MySqlError::driver(std::move(*problem)));
    return mysql_connect(options, ssl);
}

std::expected<storage::MySqlPool, db::driver::MySqlError> open_mysql_pool(
    const storage::MySqlClientOptions& options) {
    // Checked here as well, so that this slot does not rely on connect_mysql having been called
    // before it.
    if (auto problem = lazy_library::load_problem("mariadb"))
        return std::unexpected(db::driver::MySqlError::driver(std::move(*problem)));
    return new_mysql_pool(options);
}

// Wraps the real opener, which is fetched once and kept in the closure. The library check runs at
// each call, not while the table is built, so a missing "ssh" library affects only connections
// that use a tunnel.
storage::TunnelOpener checked_tunnel_opener() {
    return [open = tunnel_opener()](const storage::StoredConnectionConfig& record,
                                    const std::optional<std::string>& ssh_secret,
                                    const std::filesystem::path& known_hosts,
                                    const storage::OpenCancel& cancel)
               -> std::expected<storage::TunnelOpened, storage::TunnelFailure> {
        if (auto problem = lazy_library::load_problem("ssh"))
            return std::unexpected(
                storage::TunnelFailure{storage::TunnelFailureKind::Other, std::move(*problem)});
        return open(record, ssh_secret, known_hosts, cancel);
    };
}

// The client libraries an engine's connection loads first.
std::vector<std::string_view> engine_libraries(storage::DbKind kind) {
    // These labels should match the ones the openers check. One left out here is not loaded ahead
    // of time, but its opener still checks it.
    switch (kind) {
        case storage::DbKind::MySql:
        case storage::DbKind::MariaDb:
        case storage::DbKind::TiDb:
            return {"mariadb"};
        case storage::DbKind::Postgres:
        case storage::DbKind::CockroachDb:
            return {"pq"};
        case storage::DbKind::Sqlite:
            return {"sqlite"};
        case storage::DbKind::DuckDb:
            return {"duckdb"};
        case storage::DbKind::ClickHouse:
            return {"curl"};
        case storage::DbKind::MongoDb:
            return {"bson", "mongoc"};
        case storage::DbKind::Redis:
        case storage::DbKind::Valkey:
        case storage::DbKind::SqlServer:
            // No library is named for these kinds, so prepare_engine starts no thread for them.
            break;
    }
    return {};
}

}  // namespace

storage::EngineOpeners engine_openers() {
    storage::EngineOpeners openers;
    openers.open_file_driver = open_file_driver;
    openers.connect_postgres = connect_postgres;
    openers.mysql_connect = connect_mysql;
    // This slot and mysql_driver work on a connection or pool that already exists, so they go in
    // without a library check of their own.
    openers.mysql_ping = mysql_ping;
    openers.new_mysql_pool = open_mysql_pool;
    openers.mysql_driver = mysql_driver;
    openers.open_tunnel = checked_tunnel_opener();
    openers.connect_clickhouse = connect_clickhouse;
    openers.connect_redis = engine_wiring::connect_redis;
    openers.prepare_engine = [](storage::DbKind kind) {
        std::vector<std::jthread> loads;
        // A load that is not joinable has no thread to wait for and is left out. MongoDb therefore
        // gives at most two threads, and Redis gives none.
        for (const auto label : engine_libraries(kind))
            if (auto load = lazy_library::load_in_background(label); load.joinable())
                loads.push_back(std::move(load));
        // The caller owns the threads. A jthread joins when destroyed, so dropping this list waits
        // for the loads to finish.
        return loads;
    };
    openers.open_sql_server = engine_wiring::open_sql_server;
    openers.connect_mongodb = connect_mongodb;
    return openers;
}

}  // namespace velmo::engine_wiring
