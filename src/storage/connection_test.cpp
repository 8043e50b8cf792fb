#include "storage/connection_test.h"

#include "storage/record_validation.h"

namespace velmo::storage {

using db::driver::DbError;

namespace {

template <class T>
std::expected<void, StorageError> outcome(const DbResult<T>& result) {
    if (!result) return std::unexpected(StorageError::database(result.error()));
    return {};
}

}  // namespace

std::expected<void, StorageError> ConnectionManager::test_connection(
    const StoredConnectionConfig& record, const std::optional<std::string>& password,
    const std::optional<std::string>& ssh_secret,
    const std::optional<std::string>& sentinel_password) {
    if (auto valid = validate_connection(record); !valid) {
        return std::unexpected(StorageError::message(std::move(valid.error())));
    }
    if (record.kind == DbKind::Sqlite || record.kind == DbKind::DuckDb) {
        // A file this process has open is tested through that driver: the file locks belong to
        // the process, so closing a second open of the file would drop the first one's locks.
        std::unique_lock opening(file_opens_mutex_, std::defer_lock);
        if (record.kind == DbKind::DuckDb) opening.lock();
        auto open = open_driver_on_file(record);
        // Tested as it would open: a connection that would be refused is refused here too.
        if (auto refused = other_protection(record, open))
            return std::unexpected(std::move(*refused));
        if (!open) {
            // Only read: a file the user tests is never written, not even by folding in its log.
            // Opening reads the file as a test would, and closing leaves its folder as it was.
            auto reading = record;
            reading.write_protection = WriteProtection::ReadOnly;
            return outcome(open_file_driver(openers(), reading));
        }
        const DriverHandle driver = std::move(open->driver);
        if (record.kind == DbKind::DuckDb) return {};
        // SQLite reads a file only when asked: the open file is read again, in a read-only
        // session since its driver opens files to write.
        db::driver::SessionOptions read_only;
        read_only.read_only = true;
        auto session = driver->open_session(read_only);
        if (!session) return outcome(session);
        return outcome((*session)->execute("SELECT count(*) FROM sqlite_master", {}));
    }
    // The test's own tunnel: never stored in `tunnels`, stopped when this function returns.
    auto routed = open_tunnel_for_config(openers(), record, ssh_secret, known_hosts_path());
    if (!routed) return std::unexpected(std::move(routed.error()));
    const auto& target = routed->record;
    const std::chrono::milliseconds limit = kTestConnectTimeout;

    switch (record.kind) {
        case DbKind::Postgres:
        case DbKind::CockroachDb:
            return outcome(connect_postgres(openers(), target, password, record.ssl));
        case DbKind::ClickHouse:
            return outcome(connect_clickhouse(openers(), target, password, record.ssl));
        case DbKind::Redis:
        case DbKind::Valkey:
            return outcome(
                connect_redis(openers(), record, target, password, sentinel_password, limit));
        case DbKind::MongoDb:
            return outcome(connect_mongodb(openers(), record, target, password, limit,
                                           std::make_shared<db::driver::StatementLog>()));
        case DbKind::SqlServer: {
            if (auto token = ensure_entra_token(record, password); !token) return token;
            auto settings = sqlserver_connect_settings(
                target, password, record.ssl, sqlserver_database(record), limit, services_.sign_in,
                services_.default_entra_client_id);
            settings.tls_host = certificate_host(record, routed->tunnel != nullptr);
            return outcome(open_sql_server(openers(), settings));
        }
        case DbKind::MySql:
        case DbKind::MariaDb:
        case DbKind::TiDb: {
            if (!openers().mysql_connect || !openers().mysql_ping) {
                return std::unexpected(StorageError::database(engine_unavailable(record.kind)));
            }
            auto options = mysql_opts(target, password, record.ssl);
            options.connect_timeout = kTestConnectTimeout;
            auto connected = openers().mysql_connect(options, record.ssl);
            if (!connected) {
                return std::unexpected(
                    StorageError::database(mysql_connect_error(connected.error(), record.ssl)));
            }
            if (auto ping = openers().mysql_ping(*connected); !ping) {
                return std::unexpected(StorageError::database(DbError::mysql(ping.error())));
            }
            return {};
        }
        case DbKind::Sqlite:
        case DbKind::DuckDb:
            break;
    }
    return {};
}

}  // namespace velmo::storage
