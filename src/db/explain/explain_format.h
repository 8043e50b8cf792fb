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

// The plan kinds: each ties an explain statement's wording to the reader of its output.
enum class ExplainFormat : std::uint8_t {
    MysqlTree = 0,
    MysqlJson = 1,  // MySQL before 8
    MariadbJson = 2,
    PostgresJson = 3,
    SqliteQueryPlan = 4,
    DuckdbJson = 5,
    ClickhouseJson = 6,
    TidbJson = 7,
    CockroachText = 8,
    SqlServerShowplan = 9,  // estimated plan (SHOWPLAN_ALL)
    // actual plan (STATISTICS PROFILE), the analyze form of SqlServerShowplan
    SqlServerProfile = 10,
};

// The server's full version text as the driver read it while connecting, if it did.
std::optional<std::string> known_server_version(const driver::Driver& driver);

// The server's full version text; empty when it cannot be read or the dialect has none to ask.
std::string fetch_server_version(const driver::Driver& driver, std::uint8_t dialect);

// The form for a version text; an empty text gives the MySQL family's form before 8.
ExplainFormat explain_format_for(std::uint8_t dialect, std::string_view version);

// A server older than its dialect's explain statement, told from its version text: the text
// and the first version that has the statement.
struct ExplainMissing {
    std::string_view server;  // the engine's name
    std::string version;
    std::string_view needed;
};
std::optional<ExplainMissing> explain_missing(std::uint8_t dialect,
                                              const std::optional<std::string>& version);

// The same in English, as the AI tools answer.
std::string explain_missing_text(const ExplainMissing& missing);

// The form a query tab uses: without a known version the MySQL family gets the tree form of
// MySQL 8, the PostgreSQL family plain PostgreSQL. MongoDB (255) counts as the MySQL family.
ExplainFormat explain_form(std::uint8_t dialect, const std::optional<std::string>& version);

}  // namespace velmo::db::explain
