#pragma once

// The driver as a user's connection to the test server's database opens it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "db/clickhouse/clickhouse_driver.h"
#include "servers/test_servers.h"

namespace velmo::db::clickhouse {

inline driver::DbResult<std::shared_ptr<ClickHouseDriver>> connect_server(
    const test_servers::ClickHouseServer& ch) {
    HttpClientSettings s;
    s.host = ch.host;
    s.port = static_cast<std::uint16_t>(ch.port);
    s.user = ch.user;
    s.password = ch.password;
    return ClickHouseDriver::connect(s, ch.database);
}

// A test on the server: fails, not skips, when the server is missing.
class ClickHouseServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto server = test_servers::clickhouse();
        ASSERT_TRUE(server) << server.error();
        ch_ = *server;
        auto connected = connect_server(ch_);
        ASSERT_TRUE(connected) << connected.error().display();
        driver_ = *connected;
    }

    test_servers::ClickHouseServer ch_;
    std::shared_ptr<ClickHouseDriver> driver_;
};

}  // namespace velmo::db::clickhouse
