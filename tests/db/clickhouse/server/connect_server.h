#pragma once

// The driver as a user's connection to the test server's database opens it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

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

    // A table of this test case and process's own: cases run side by side, in one run or in
    // others on the same server, never meet in one table.
    static std::string own_table(std::string_view prefix) {
        return std::string(prefix) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
               std::to_string(::getpid());
    }

    test_servers::ClickHouseServer ch_;
    std::shared_ptr<ClickHouseDriver> driver_;
};

}  // namespace velmo::db::clickhouse
