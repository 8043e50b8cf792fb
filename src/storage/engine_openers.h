#pragma once

// The engine connect operations the connection manager calls, as one table of slots that the
// engine libraries fill at start-up, and the SSH tunnel opener. An empty slot answers a clear
// connection error, so a build without an engine fails that engine's connections and no other.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/driver.h"
#include "db/driver/statement_log.h"
#include "storage/connection_record.h"
#include "storage/engine_options.h"
#include "storage/storage_error.h"

namespace velmo::db::redis {
class KvDriver;
}
namespace velmo::db::mongo {
class MongoDriver;
}

namespace velmo::storage {

using DriverHandle = std::shared_ptr<db::driver::Driver>;
using KvDriverHandle = std::shared_ptr<db::redis::KvDriver>;
using MongoDriverHandle = std::shared_ptr<db::mongo::MongoDriver>;
// The MySQL client's connection pool, owned by the MySQL library; the manager only shares it.
using MySqlPool = std::shared_ptr<void>;

// One running SSH tunnel: `forwarder` is the tunnel's running side, which stops when its last
// reference goes; it listens on 127.0.0.1 at `local_port`.
struct TunnelHandle {
    std::shared_ptr<void> forwarder;
    std::uint16_t local_port = 0;
    // Why the tunnel's last re-connection failed, while its session is down; empty otherwise.
    std::function<std::optional<std::string>()> reconnect_failure = {};
};
// Shared by the manager's tunnel cache and every driver opened through the tunnel, so a tunnel
// stops only when its last user is gone.
using TunnelLease = std::shared_ptr<const TunnelHandle>;

enum class TunnelFailureKind : std::uint8_t {
    AuthenticationFailed,
    PassphraseRequired,
    KeyUnreadable,
    UnknownHost,
    Other,
};
struct TunnelFailure {
    TunnelFailureKind kind = TunnelFailureKind::Other;
    std::string message;  // the tunnel error's display text
    std::optional<UnknownSshHost> unknown_host =
        {};  // with UnknownHost: what the trust prompt shows
};

struct TunnelOpened {
    StoredConnectionConfig routed;  // host "127.0.0.1", port = the tunnel's local port
    TunnelHandle handle;
};
// Set when the open in progress is cancelled; null when nothing cancels it.
using OpenCancel = std::shared_ptr<const std::atomic<bool>>;
// Called only for records with SSH settings. A set `cancel` ends the tunnel's start at once.
using TunnelOpener = std::function<std::expected<TunnelOpened, TunnelFailure>(
    const StoredConnectionConfig& record, const std::optional<std::string>& ssh_secret,
    const std::filesystem::path& known_hosts, const OpenCancel& cancel)>;

struct MySqlConnected {
    std::shared_ptr<void> connection;  // closed when released
    MySqlClientOptions options;        // as the connect ended, with or without TLS
};

struct MongoOpened {
    DriverHandle driver;      // the same object as `mongo`, seen as a Driver
    MongoDriverHandle mongo;  // the MongoDB driver itself
};

template <class T>
using DbResult = std::expected<T, db::driver::DbError>;

struct EngineOpeners {
    // SQLite and DuckDB on the record's file.
    std::function<DbResult<DriverHandle>(const StoredConnectionConfig&)> open_file_driver;
    // PostgreSQL and CockroachDB.
    std::function<DbResult<DriverHandle>(const PostgresClientConfig&)> connect_postgres;
    // One MySQL-family connection with the TLS layer's plain-text retry in mode "preferred".
    std::function<std::expected<MySqlConnected, db::driver::MySqlError>(const MySqlClientOptions&,
                                                                        const SslConfig&)>
        mysql_connect;
    std::function<std::expected<void, db::driver::MySqlError>(const MySqlConnected&)> mysql_ping;
    std::function<std::expected<MySqlPool, db::driver::MySqlError>(const MySqlClientOptions&)>
        new_mysql_pool;
    // A new driver value over the shared pool; it probes the server flavour once and ignores a
    // failed probe.
    std::function<DriverHandle(const MySqlPool&, const MySqlClientOptions&)> mysql_driver;
    std::function<DbResult<DriverHandle>(const ClickHouseSettings&)> connect_clickhouse;
    std::function<DbResult<DriverHandle>(const SqlServerConnectSettings&)> open_sql_server;
    // The driver takes the connection's statement log for the commands it logs itself.
    std::function<DbResult<MongoOpened>(const MongoConnectSettings&,
                                        std::shared_ptr<db::driver::StatementLog>)>
        connect_mongodb;
    std::function<DbResult<KvDriverHandle>(const RedisConnectSettings&)> connect_redis;

    TunnelOpener open_tunnel;
    // Starts loading the engine's client libraries as an open begins, so that the load overlaps
    // reading the secret and opening the tunnel. The open ends only once the loads it started
    // have: each thread handed back is joined then.
    std::function<std::vector<std::jthread>(DbKind)> prepare_engine;
};

// "<Engine> driver is not available in this build".
db::driver::DbError engine_unavailable(DbKind kind);

// The engine operations with the TLS hints added, and an unavailable error for empty slots.
DbResult<DriverHandle> open_file_driver(const EngineOpeners& openers,
                                        const StoredConnectionConfig& record);
DbResult<DriverHandle> connect_postgres(const EngineOpeners& openers,
                                        const StoredConnectionConfig& routed,
                                        const std::optional<std::string>& password,
                                        const SslConfig& ssl);
DbResult<DriverHandle> connect_clickhouse(const EngineOpeners& openers,
                                          const StoredConnectionConfig& routed,
                                          const std::optional<std::string>& password,
                                          const SslConfig& ssl);
DbResult<KvDriverHandle> connect_redis(const EngineOpeners& openers,
                                       const StoredConnectionConfig& stored,
                                       const StoredConnectionConfig& routed,
                                       const std::optional<std::string>& password,
                                       const std::optional<std::string>& sentinel_password,
                                       std::chrono::milliseconds timeout);
DbResult<MongoOpened> connect_mongodb(const EngineOpeners& openers,
                                      const StoredConnectionConfig& stored,
                                      const StoredConnectionConfig& routed,
                                      const std::optional<std::string>& password,
                                      std::chrono::milliseconds timeout,
                                      std::shared_ptr<db::driver::StatementLog> log);
DbResult<DriverHandle> open_sql_server(const EngineOpeners& openers,
                                       const SqlServerConnectSettings& settings);
// The MySQL-family connect failure with its TLS hint.
db::driver::DbError mysql_connect_error(const db::driver::MySqlError& error, const SslConfig& ssl);

// The tunnel of a record with SSH settings; a record without them comes back unchanged.
struct RoutedRecord {
    StoredConnectionConfig record;
    TunnelLease tunnel;  // null without SSH
};
std::expected<RoutedRecord, StorageError> open_tunnel_for_config(
    const EngineOpeners& openers, const StoredConnectionConfig& record,
    const std::optional<std::string>& ssh_secret, const std::filesystem::path& known_hosts,
    TunnelFailureKind* failure_kind = nullptr, const OpenCancel& cancel = nullptr);

// The record routed to a running tunnel's local port.
StoredConnectionConfig routed_through(const StoredConnectionConfig& record, std::uint16_t port);

}  // namespace velmo::storage
