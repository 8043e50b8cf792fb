/*
 * Each connect function here tests whether its slot in EngineOpeners is filled, calls it with
 * settings from the engine_options builders or the caller, and hands back the driver or a DbError.
 * For a connection over SSH, open_tunnel_for_config comes first: it yields the record pointed at
 * the tunnel's local end, which the connect functions take as `routed`. Where a function also
 * takes `stored`, that is the record before routing, still holding the real host. PostgreSQL,
 * ClickHouse and Redis failures gain a TLS hint on the way out, while file, MongoDB and SQL Server
 * failures pass through unchanged.
 */
#include "storage/engine_openers.h"

#include <fmt/format.h>

#include "storage/tls_hints.h"

namespace velmo::storage {

using db::driver::DbError;

DbError engine_unavailable(DbKind kind) {
    return DbError::connection(
        fmt::format("{} driver is not available in this build", engine_display_name(kind)));
}

DbResult<DriverHandle> open_file_driver(const EngineOpeners& openers,
                                        const StoredConnectionConfig& record) {
    // Tested before the slot, so a server record is told it is not a file database even when the
    // slot is empty.
    if (record.kind != DbKind::Sqlite && record.kind != DbKind::DuckDb) {
        return std::unexpected(DbError::connection(
            fmt::format("{} is not a file database", engine_display_name(record.kind))));
    }
    // Calling an empty std::function throws std::bad_function_call; this test turns that case into
    // an ordinary error value.
    if (!openers.open_file_driver) return std::unexpected(engine_unavailable(record.kind));
    return openers.open_file_driver(record);
}

DbResult<DriverHandle> connect_postgres(const EngineOpeners& openers,
                                        const StoredConnectionConfig& routed,
                                        const std::optional<std::string>& password,
                                        const SslConfig& ssl) {
    if (!openers.connect_postgres) return std::unexpected(engine_unavailable(routed.kind));
    auto driver = openers.connect_postgres(postgres_client_config(routed, password, ssl));
    // The hint follows the mode of the `ssl` argument, the same one the settings were built from,
    // and not `routed.ssl`, which may differ.
    if (!driver) return std::unexpected(apply_ssl_hint(std::move(driver.error()), ssl.mode));
    return driver;
}

DbResult<DriverHandle> connect_clickhouse(const EngineOpeners& openers,
                                          const StoredConnectionConfig& routed,
                                          const std::optional<std::string>& password,
                                          const SslConfig& ssl) {
    if (!openers.connect_clickhouse) return std::unexpected(engine_unavailable(routed.kind));
    auto driver = openers.connect_clickhouse(clickhouse_settings(routed, password, ssl));
    if (!driver) return std::unexpected(apply_ssl_hint(std::move(driver.error()), ssl.mode));
    return driver;
}

DbResult<KvDriverHandle> connect_redis(const EngineOpeners& openers,
                                       const StoredConnectionConfig& stored,
                                       const StoredConnectionConfig& routed,
                                       const std::optional<std::string>& password,
                                       const std::optional<std::string>& sentinel_password,
                                       std::chrono::milliseconds timeout) {
    // The settings come before the slot test, so an unusable node list is reported first, even in
    // a build without Redis.
    auto settings = redis_connect_settings(stored, routed, password, sentinel_password, timeout);
    if (!settings) return std::unexpected(std::move(settings.error()));
    if (!openers.connect_redis) return std::unexpected(engine_unavailable(stored.kind));
    auto driver = openers.connect_redis(*settings);
    if (!driver) return std::unexpected(apply_ssl_hint(std::move(driver.error()), stored.ssl.mode));
    return driver;
}

DbResult<MongoOpened> connect_mongodb(const EngineOpeners& openers,
                                      const StoredConnectionConfig& stored,
                                      const StoredConnectionConfig& routed,
                                      const std::optional<std::string>& password,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<db::driver::StatementLog> log) {
    if (!openers.connect_mongodb) return std::unexpected(engine_unavailable(stored.kind));
    return openers.connect_mongodb(mongo_connect_settings(stored, routed, password, timeout),
                                   std::move(log));
}

DbResult<DriverHandle> open_sql_server(const EngineOpeners& openers,
                                       const SqlServerConnectSettings& settings) {
    if (!openers.open_sql_server) return std::unexpected(engine_unavailable(DbKind::SqlServer));
    return openers.open_sql_server(settings);
}

// The MySQL slots fail with MySqlError, so this is the step that brings their failures to the
// DbError the other engines use.
DbError mysql_connect_error(const db::driver::MySqlError& error, const SslConfig& ssl) {
    return with_ssl_hint(error, ssl);
}

// Works on a clone, so the caller's record keeps the real host for uses such as certificate_host.
StoredConnectionConfig routed_through(const StoredConnectionConfig& record, std::uint16_t port) {
    auto routed = record.clone();
    routed.host = "127.0.0.1";
    routed.port = port;
    return routed;
}

std::expected<RoutedRecord, StorageError> open_tunnel_for_config(
    const EngineOpeners& openers, const StoredConnectionConfig& record,
    const std::optional<std::string>& ssh_secret, const std::filesystem::path& known_hosts,
    TunnelFailureKind* failure_kind, const OpenCancel& cancel) {
    // Without SSH settings the slot is not needed, and the null lease tells the caller that there
    // is no tunnel to keep alive.
    if (!record.ssh) return RoutedRecord{record.clone(), nullptr};
    if (!openers.open_tunnel) {
        if (failure_kind) *failure_kind = TunnelFailureKind::Other;
        return std::unexpected(StorageError::tunnel("SSH tunnels are not available in this build"));
    }
    auto opened = openers.open_tunnel(record, ssh_secret, known_hosts, cancel);
    if (!opened) {
        // `failure_kind` is written only on failure; after a success it still holds whatever the
        // caller put there.
        if (failure_kind) *failure_kind = opened.error().kind;
        return std::unexpected(
            StorageError::tunnel(opened.error().message, opened.error().unknown_host));
    }
    // The lease takes over the handle, and with it this reference to the forwarder. Whoever uses
    // the routed record must hold a copy of the lease, since the local port stops answering once
    // the last one is gone.
    auto lease = std::make_shared<const TunnelHandle>(std::move(opened->handle));
    return RoutedRecord{std::move(opened->routed), std::move(lease)};
}

}  // namespace velmo::storage
