#pragma once

// A driver on a MariaDB test server in plain text with its native-password account.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "db/mysql/driver.h"
#include "servers/test_servers.h"

namespace velmo::test {

inline db::driver::DbResult<std::shared_ptr<db::driver::Driver>> mariadb_driver_for(
    const test_servers::MariaDbServer& server) {
    db::mysql::ConnectOptions options;
    options.client.host = server.host;
    options.client.port = static_cast<std::uint16_t>(server.port);
    options.client.user = server.native_password.user;
    options.client.password = server.native_password.password;
    options.client.database = server.database;
    options.client.connect_timeout = std::chrono::seconds(5);
    options.tls_use = db::mysql::TlsUse::Off;
    auto driver = db::mysql::MysqlDriver::connect(options);
    if (!driver) return std::unexpected(std::move(driver.error()));
    return std::shared_ptr<db::driver::Driver>(*driver);
}

// The same, or null after a test failure naming the error.
inline std::shared_ptr<db::driver::Driver> mariadb_driver(
    const test_servers::MariaDbServer& server) {
    auto driver = mariadb_driver_for(server);
    if (!driver) ADD_FAILURE() << driver.error().display();
    return driver ? *driver : nullptr;
}

}  // namespace velmo::test
