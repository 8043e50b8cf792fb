#pragma once

// Drivers on the PostgreSQL (TLS), MariaDB (plain, native-password account), ClickHouse and TDS
// test servers, for the view tests that need a real engine behind them.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/postgres/driver.h"
#include "db/sqlserver/driver.h"
#include "servers/test_servers.h"
#include "support/mariadb_driver.h"

namespace velmo::test {

inline db::driver::DbResult<std::shared_ptr<db::driver::Driver>> postgres_driver_for(
    const test_servers::PostgresServer& pg) {
    db::postgres::ConnectSettings settings;
    settings.host = pg.host;
    settings.port = static_cast<std::uint16_t>(pg.port);
    settings.user = pg.user;
    settings.password = pg.password;
    settings.database = pg.database;
    settings.tls.mode = db::postgres::TlsMode::Required;
    auto driver = db::postgres::connect(settings);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return std::shared_ptr<db::driver::Driver>(*driver);
}

inline db::driver::DbResult<std::shared_ptr<db::driver::Driver>> clickhouse_driver_for(
    const test_servers::ClickHouseServer& ch) {
    db::clickhouse::HttpClientSettings settings;
    settings.host = ch.host;
    settings.port = static_cast<std::uint16_t>(ch.port);
    settings.user = ch.user;
    settings.password = ch.password;
    auto driver = db::clickhouse::ClickHouseDriver::connect(settings, ch.database);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return std::shared_ptr<db::driver::Driver>(*driver);
}

// Our TDS server's encrypting port, signed in to `database` (a test's own: its data and log).
inline db::driver::DbResult<std::shared_ptr<db::driver::Driver>> sqlserver_driver_for(
    const test_servers::TdsServer& tds, const std::string& database) {
    db::sqlserver::ConnectParams params;
    params.host = tds.host;
    params.port = static_cast<std::uint16_t>(tds.tls_port);
    params.database = database;
    params.credential = db::sqlserver::SqlLogin{tds.user, tds.password};
    params.tls = db::sqlserver::TlsMode::Preferred;
    params.time_limit = std::chrono::seconds(5);
    auto driver = db::sqlserver::SqlServerDriver::connect(params);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return std::shared_ptr<db::driver::Driver>(*driver);
}

// The same, or null after a test failure naming the error.
inline std::shared_ptr<db::driver::Driver> postgres_driver(const test_servers::PostgresServer& pg) {
    auto driver = postgres_driver_for(pg);
    if (!driver) ADD_FAILURE() << driver.error().display();
    return driver ? *driver : nullptr;
}

}  // namespace velmo::test
