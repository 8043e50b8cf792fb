#include "engine_wiring/mysql_openers.h"

#include <mysql.h>

#include "db/mysql/connection.h"
#include "db/mysql/driver.h"
#include "db/mysql/pool.h"
#include "db/tls/engines/mysql_connect.h"

namespace velmo::engine_wiring {

using db::driver::MySqlError;

namespace {

// The client library's error as the manager sorts it (a 1045 stays a server error, so a wrong
// password is recognised as one).
MySqlError mysql_error_of(const db::driver::DbError& error) {
    if (const auto* mysql = error.as<db::driver::DbError::MySql>()) return mysql->error;
    return MySqlError::other(error.display());
}

// The TLS mode a pool of these options connects with: the options alone hold it, since a
// "preferred" connect hands the pool what it ended with (no TLS options after a plain-text
// fallback, so the pool stays plain; TLS options after a TLS connect, so the pool keeps TLS and
// never drops to plain text later).
storage::SslMode mysql_pool_mode(const storage::MySqlClientOptions& options) {
    if (!options.ssl) return storage::SslMode::Disabled;
    if (options.ssl->accept_invalid_certs) return storage::SslMode::Required;
    if (options.ssl->skip_domain_validation) return storage::SslMode::VerifyCa;
    return storage::SslMode::VerifyIdentity;
}

// A pool's connections never drop to plain text: its options hold TLS only when the first
// connect ended with it.
db::mysql::TlsUse mysql_tls_use(storage::SslMode mode) {
    return mode == storage::SslMode::Disabled ? db::mysql::TlsUse::Off
                                              : db::mysql::TlsUse::Required;
}

}  // namespace

std::expected<storage::MySqlConnected, MySqlError> mysql_connect(
    const storage::MySqlClientOptions& options, const storage::SslConfig& ssl) {
    auto opened = db::tls::mysql_connect(options, ssl);
    if (!opened) return std::unexpected(std::move(opened.error()));
    storage::MySqlConnected connected;
    connected.options = std::move(opened->options);
    connected.connection = std::shared_ptr<db::mysql::Connection>(std::move(opened->connection));
    return connected;
}

std::expected<void, MySqlError> mysql_ping(const storage::MySqlConnected& connected) {
    auto connection = std::static_pointer_cast<db::mysql::Connection>(connected.connection);
    if (!connection) return std::unexpected(MySqlError::driver("Not connected"));
    if (::mysql_ping(connection->handle()) != 0) {
        return std::unexpected(db::mysql::last_error(connection->handle()));
    }
    return {};
}

std::expected<storage::MySqlPool, MySqlError> new_mysql_pool(
    const storage::MySqlClientOptions& options) {
    auto pool = db::mysql::ConnectionPool::create(
        db::mysql::ConnectOptions{options, mysql_tls_use(mysql_pool_mode(options))});
    // The first connection proves the settings now, so a wrong password fails the open.
    auto first = pool->open_dedicated();
    if (!first) return std::unexpected(mysql_error_of(first.error()));
    pool->adopt(std::move(*first));
    return storage::MySqlPool(std::move(pool));
}

storage::DriverHandle mysql_driver(const storage::MySqlPool& pool,
                                   const storage::MySqlClientOptions&) {
    // Every pool the manager holds comes from new_mysql_pool above.
    auto typed = std::static_pointer_cast<db::mysql::ConnectionPool>(pool);
    auto driver = std::make_shared<db::mysql::MysqlDriver>(std::move(typed));
    (void)driver->detect_flavor();  // a failed probe is retried by the first caller needing it
    return driver;
}

}  // namespace velmo::engine_wiring
