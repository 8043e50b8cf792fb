/*
 * Picks the explain form from a dialect number and a version text, and reports a ClickHouse server
 * too old to explain. The text comes from the driver's record of connecting or, failing that, from
 * a query. An absent version and an empty one are different inputs: for the MySQL family the first
 * skips the flavour test, the second goes through it.
 */
#include "db/explain/explain_format.h"

#include <fmt/format.h>

#include "db/driver/driver.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/version_at_connect.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::explain {

namespace {

// An error, a missing cell and a cell of another kind are folded into an empty string.
std::string first_text_cell(const driver::Driver& driver, const std::string& sql) {
    auto result = driver.execute(std::nullopt, sql, 1);
    if (!result) return {};
    const driver::CellValue* cell = result->first_cell();
    if (cell == nullptr || cell->kind() != driver::CellKind::Text) return {};
    return std::string(cell->payload());
}

}  // namespace

std::optional<std::string> known_server_version(const driver::Driver& driver) {
    const auto* known = driver.extension<driver::VersionAtConnect>();
    if (known == nullptr) return std::nullopt;
    return known->version_at_connect();
}

std::string fetch_server_version(const driver::Driver& driver, std::uint8_t dialect) {
    // The recorded text wins for every dialect, also for those the switch below has no question
    // for.
    if (auto known = known_server_version(driver)) return std::move(*known);
    switch (dialect) {
        case 0:
            return first_text_cell(driver, "SELECT VERSION()");
        case 1:
            return first_text_cell(driver, "SELECT version()");
        case 3: {
            auto version = driver.server_version();
            return version ? *version : std::string();
        }
        default:
            return {};
    }
}

std::optional<ExplainMissing> explain_missing(std::uint8_t dialect,
                                              const std::optional<std::string>& version) {
    // ClickHouse parses EXPLAIN from 20.6 on.
    if (dialect != driver::kDialectClickHouse || !version ||
        !driver::version_before(*version, 20, 6))
        return std::nullopt;
    // Both views point at string literals and stay valid for the whole run; the version is a copy.
    return ExplainMissing{"ClickHouse", *version, "20.6"};
}

// With version 20.3 the text is "ClickHouse 20.3 has no EXPLAIN: it came in ClickHouse 20.6".
std::string explain_missing_text(const ExplainMissing& missing) {
    return fmt::format("{} {} has no EXPLAIN: it came in {} {}", missing.server, missing.version,
                       missing.server, missing.needed);
}

ExplainFormat explain_form(std::uint8_t dialect, const std::optional<std::string>& version) {
    switch (dialect) {
        case 1:
            return version && version->size() >= 11 && version->starts_with("CockroachDB")
                       ? ExplainFormat::CockroachText
                       : ExplainFormat::PostgresJson;
        case 2:
            return ExplainFormat::SqliteQueryPlan;
        case 3:
            return ExplainFormat::DuckdbJson;
        case 4:
            return ExplainFormat::ClickhouseJson;
        case 5:
            return ExplainFormat::SqlServerShowplan;
        // Dialect 0 and unlisted numbers such as 255 go on to the MySQL family's choice below.
        default:
            break;
    }
    if (!version) return ExplainFormat::MysqlTree;
    switch (sql::mysql_flavor_from_version(*version)) {
        case sql::MySqlFlavor::MariaDb:
            return ExplainFormat::MariadbJson;
        case sql::MySqlFlavor::TiDb:
            return ExplainFormat::TidbJson;
        case sql::MySqlFlavor::MySql8:
            return ExplainFormat::MysqlTree;
        case sql::MySqlFlavor::MySql57:
            break;
    }
    return ExplainFormat::MysqlJson;
}

// The text is wrapped in a filled optional, so even an empty one counts as known and does not get
// the tree form meant for a missing version.
ExplainFormat explain_format_for(std::uint8_t dialect, std::string_view version) {
    return explain_form(dialect, std::string(version));
}

}  // namespace velmo::db::explain
