#pragma once

// What the AI explain tool needs to pick the EXPLAIN form of a server.

#include <cstdint>
#include <string>
#include <string_view>

namespace velmo::db::driver {
class Driver;
}

namespace velmo::db::explain {

// The explain flavour codes.
enum class ExplainFlavour : std::uint8_t {
    MySql8 = 0,
    MySqlBefore8 = 1,
    MariaDb = 2,
    Postgres = 3,
    Sqlite = 4,
    DuckDb = 5,
    ClickHouse = 6,
    Tidb = 7,
    CockroachDb = 8,
    SqlServer = 9,
};

// The server's full version text; empty when it cannot be read or the dialect has none to ask.
std::string explain_server_version(const driver::Driver& driver, std::uint8_t dialect);

ExplainFlavour explain_flavour(std::uint8_t dialect, std::string_view version);

}  // namespace velmo::db::explain
