#pragma once

// The four MySQL-family slots over the MySQL library's connections, pool and driver.

#include "storage/engine_openers.h"

namespace velmo::engine_wiring {

std::expected<storage::MySqlConnected, db::driver::MySqlError> mysql_connect(
    const storage::MySqlClientOptions& options, const storage::SslConfig& ssl);
std::expected<void, db::driver::MySqlError> mysql_ping(const storage::MySqlConnected& connected);
std::expected<storage::MySqlPool, db::driver::MySqlError> new_mysql_pool(
    const storage::MySqlClientOptions& options);
storage::DriverHandle mysql_driver(const storage::MySqlPool& pool,
                                   const storage::MySqlClientOptions& options);

}  // namespace velmo::engine_wiring
