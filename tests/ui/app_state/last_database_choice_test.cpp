/*
 * Checks two choices of database or schema through tables of inputs and expected results: whether
 * the remembered one should replace the current one, and which one to use by default for each
 * engine. Both functions get all they need as arguments, and an empty optional result means that
 * nothing is picked.
 */
#include "ui/app_state/last_database_choice.h"

#include <gtest/gtest.h>

namespace velmo::ui::app_state {
namespace {

using storage::DbKind;
using Names = std::vector<std::string>;
using Opt = std::optional<std::string>;

// A remembered name is picked only if no non-blank name is configured, it differs from the current
// one and it is among the candidates, compared by exact case. With "shop" remembered, "a" current
// and {"a", "shop"} listed, the result is "shop"; "Shop" would give nothing.
TEST(LastDatabaseChoice, RememberedDatabaseIsPickedOnlyWhenTheRulesAllow) {
    struct Case {
        const char* name;
        Opt configured, remembered, current;
        Names candidates;
        Opt expected;
    };
    const Case cases[] = {
        {"configured wins", "app", "shop", std::nullopt, {"app", "shop"}, std::nullopt},
        {"blank configured does not count", "  ", "shop", std::nullopt, {"shop"}, "shop"},
        {"nothing remembered", std::nullopt, std::nullopt, "a", {"a"}, std::nullopt},
        {"already current", std::nullopt, "shop", "shop", {"shop"}, std::nullopt},
        {"no candidates", std::nullopt, "shop", std::nullopt, {}, std::nullopt},
        {"gone from the server", std::nullopt, "shop", "a", {"a", "b"}, std::nullopt},
        {"case matters", std::nullopt, "Shop", "a", {"a", "shop"}, std::nullopt},
        {"listed", std::nullopt, "shop", "a", {"a", "shop"}, "shop"},
        {"redis number", std::nullopt, "3", "0", {"0", "1", "2", "3"}, "3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pick_remembered_database(c.configured, c.remembered, c.current, c.candidates),
                  c.expected)
            << c.name;
    }
}

TEST(LastDatabaseChoice, DefaultPerEngine) {
    struct Case {
        DbKind kind;
        Opt configured;
        Names names;
        Opt expected;
    };
    // Postgres prefers "public" and SQL Server "dbo", else the first name. SQLite and DuckDB give
    // "main" whatever is configured, Redis and Valkey nothing. ClickHouse takes the configured
    // name, then a listed "default". MongoDB takes the configured name, then the first that is not
    // admin, config or local, then the first of all. The MySQL family uses only the configured
    // name.
    const Case cases[] = {
        {DbKind::Postgres, std::nullopt, {"app", "public"}, "public"},
        {DbKind::CockroachDb, std::nullopt, {"app", "x"}, "app"},
        {DbKind::Postgres, std::nullopt, {}, std::nullopt},
        {DbKind::SqlServer, std::nullopt, {"sales", "dbo"}, "dbo"},
        {DbKind::SqlServer, std::nullopt, {"sales"}, "sales"},
        {DbKind::Sqlite, std::nullopt, {}, "main"},
        {DbKind::DuckDb, "x", {"other"}, "main"},
        {DbKind::ClickHouse, "logs", {"default"}, "logs"},
        {DbKind::ClickHouse, std::nullopt, {"system", "default"}, "default"},
        {DbKind::ClickHouse, "", {"system"}, std::nullopt},
        {DbKind::Redis, std::nullopt, {"0"}, std::nullopt},
        {DbKind::Valkey, "2", {"0"}, std::nullopt},
        {DbKind::MongoDb, std::nullopt, {"admin", "config", "local", "shop"}, "shop"},
        {DbKind::MongoDb, std::nullopt, {"admin", "local"}, "admin"},
        {DbKind::MongoDb, "app", {"shop"}, "app"},
        {DbKind::MongoDb, std::nullopt, {}, std::nullopt},
        {DbKind::MySql, "app", {"other"}, "app"},
        {DbKind::MariaDb, std::nullopt, {"app"}, std::nullopt},
        {DbKind::TiDb, " ", {"app"}, " "},  // only an empty text counts as unset here
    };
    for (const auto& c : cases) {
        EXPECT_EQ(default_schema(c.kind, c.configured, c.names), c.expected)
            << static_cast<int>(c.kind) << " " << c.configured.value_or("<none>");
    }
}

}  // namespace
}  // namespace velmo::ui::app_state
