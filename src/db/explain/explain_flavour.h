#pragma once

// Which EXPLAIN form a server gets: one code ties the statement's wording to the reader of its
// output.

#include <cstdint>
#include <optional>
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
    SqlServer = 9,          // estimated plan (SHOWPLAN_ALL)
    SqlServerProfile = 10,  // actual plan (STATISTICS PROFILE), the analyze form of SqlServer
};

// The server's full version text; empty when it cannot be read or the dialect has none to ask.
std::string explain_server_version(const driver::Driver& driver, std::uint8_t dialect);

// The form for a version text; an empty text gives the MySQL family's form before 8.
ExplainFlavour explain_flavour(std::uint8_t dialect, std::string_view version);

// The form a query tab uses: without a known version the MySQL family gets the tree form of
// MySQL 8, the PostgreSQL family plain PostgreSQL. MongoDB (255) counts as the MySQL family.
ExplainFlavour explain_form(std::uint8_t dialect, const std::optional<std::string>& version);

}  // namespace velmo::db::explain
