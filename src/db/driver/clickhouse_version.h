#pragma once

#include <string_view>

namespace velmo::db::driver {

// A ClickHouse server before 20.1, which has no query parameters and no DROP VIEW; an unreadable
// version text is a current server.
bool clickhouse_before_20_1(std::string_view version);

}  // namespace velmo::db::driver
