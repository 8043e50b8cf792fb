#pragma once

// The driver as a user's connection to the test server's database opens it.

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

}  // namespace velmo::db::clickhouse
