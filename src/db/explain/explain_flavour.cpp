/*
 * Reads a server's version text and turns a dialect number plus such a text into an explain form.
 * The two public functions do not call each other: the caller passes the text on. A failed read
 * arrives as an empty text, which still yields a form.
 */
#include "db/explain/explain_flavour.h"

#include "db/driver/driver.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::explain {

namespace {

// A failed query, an answer without a cell and a cell that is not text come back as the same empty
// string, so callers cannot tell them apart.
std::string first_text_cell(const driver::Driver& driver, const std::string& sql) {
    auto result = driver.execute(std::nullopt, sql, 1);
    if (!result) return {};
    const driver::CellValue* cell = result->first_cell();
    if (cell == nullptr || cell->kind() != driver::CellKind::Text) return {};
    return std::string(cell->payload());
}

// Reads digits up to the first other character: "8.0.36" gives 8, an empty text 0.
unsigned leading_number(std::string_view text) {
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Ends a long run of digits before the unsigned value can overflow; it is at most 10009
        // here.
        if (value > 1000) break;
    }
    return value;
}

}  // namespace

std::string explain_server_version(const driver::Driver& driver, std::uint8_t dialect) {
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

ExplainFlavour explain_flavour(std::uint8_t dialect, std::string_view version) {
    switch (dialect) {
        case 0:
            switch (sql::mysql_flavor_from_version(version)) {
                case sql::MySqlFlavor::MariaDb:
                    return ExplainFlavour::MariaDb;
                case sql::MySqlFlavor::TiDb:
                    return ExplainFlavour::Tidb;
                // Both MySQL flavours leave the inner switch, and the leading number alone picks
                // the form.
                case sql::MySqlFlavor::MySql57:
                case sql::MySqlFlavor::MySql8:
                    break;
            }
            return leading_number(version) >= 8 ? ExplainFlavour::MySql8
                                                : ExplainFlavour::MySqlBefore8;
        case 1:
            return version.size() > 10 && version.starts_with("CockroachDB")
                       ? ExplainFlavour::CockroachDb
                       : ExplainFlavour::Postgres;
        case 2:
            return ExplainFlavour::Sqlite;
        case 3:
            return ExplainFlavour::DuckDb;
        case 4:
            return ExplainFlavour::ClickHouse;
        default:
            return ExplainFlavour::SqlServer;
    }
}

}  // namespace velmo::db::explain
