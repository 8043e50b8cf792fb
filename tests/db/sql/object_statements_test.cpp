#include "db/sql/object_statements.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

using driver::RoutineInfo;
using driver::RoutineKind;
using driver::SchemaObject;
using driver::SchemaObjectKind;

constexpr std::uint8_t kMySql = 0;
constexpr std::uint8_t kPostgres = 1;
constexpr std::uint8_t kSqlite = 2;
constexpr std::uint8_t kDuckDb = 3;
constexpr std::uint8_t kClickHouse = 4;
constexpr std::uint8_t kSqlServer = 5;

// The text of a result, or the display text of its error.
std::string outcome(const StatementResult& result) {
    if (!result) return "error: " + result.error().display();
    return result->sql;
}

TEST(DropObjectStatement, ByKindAndDialect) {
    struct Case {
        std::uint8_t dialect;
        SchemaObject object;
        std::string expected;
    };
    const Case cases[] = {
        {kMySql, {"seq", std::nullopt, SchemaObjectKind::Sequence}, "DROP SEQUENCE `db`.`seq`"},
        {kPostgres,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "DROP SEQUENCE \"db\".\"seq\""},
        {kDuckDb,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "DROP SEQUENCE \"db\".\"seq\""},
        {kSqlite,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "error: SQLite does not support dropping this object"},
        {kSqlServer,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "error: SQL Server does not support dropping this object"},
        {kPostgres,
         {"mood", std::string("enum"), SchemaObjectKind::Type},
         "DROP TYPE \"db\".\"mood\""},
        {kPostgres,
         {"posint", std::string("domain"), SchemaObjectKind::Type},
         "DROP DOMAIN \"db\".\"posint\""},
        {kPostgres,
         {"posint", std::string("Domain"), SchemaObjectKind::Type},
         "DROP TYPE \"db\".\"posint\""},
        {kPostgres, {"t", std::nullopt, SchemaObjectKind::Type}, "DROP TYPE \"db\".\"t\""},
        {kMySql,
         {"t", std::nullopt, SchemaObjectKind::Type},
         "error: MySQL does not support dropping this object"},
        {kPostgres,
         {"hstore", std::string("1.8"), SchemaObjectKind::Extension},
         "DROP EXTENSION \"hstore\""},
        {kMySql, {"ev", std::nullopt, SchemaObjectKind::Event}, "DROP EVENT `db`.`ev`"},
        {kPostgres,
         {"ev", std::nullopt, SchemaObjectKind::Event},
         "error: PostgreSQL does not support dropping this object"},
        {kPostgres,
         {"mv", std::nullopt, SchemaObjectKind::MaterializedView},
         "DROP MATERIALIZED VIEW \"db\".\"mv\""},
        {kClickHouse,
         {"d`x", std::nullopt, SchemaObjectKind::Dictionary},
         "DROP DICTIONARY `db`.`d\\`x`"},
        {kSqlServer,
         {"d", std::nullopt, SchemaObjectKind::Dictionary},
         "error: SQL Server does not support dropping this object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(drop_object_statement(c.dialect, "db", c.object)), c.expected);
    }
}

TEST(DropRoutineStatement, ByDialect) {
    const RoutineInfo function{"f", std::nullopt, RoutineKind::Function};
    const RoutineInfo procedure{"p", std::string("integer, text"), RoutineKind::Procedure};
    struct Case {
        std::uint8_t dialect;
        RoutineInfo routine;
        std::string expected;
    };
    const Case cases[] = {
        {kMySql, procedure, "DROP PROCEDURE `s`.`p`"},
        {kPostgres, function, "DROP FUNCTION \"s\".\"f\"()"},
        {kPostgres, procedure, "DROP PROCEDURE \"s\".\"p\"(integer, text)"},
        {kClickHouse, function, "DROP FUNCTION `f`"},
        {kSqlServer, function, "DROP FUNCTION [s].[f]"},
        {kSqlite, function, "error: SQLite does not support stored procedures / functions"},
        {kDuckDb, procedure, "error: DuckDB does not support stored procedures / functions"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(drop_routine_statement(c.dialect, "s", c.routine)), c.expected);
    }
}

TEST(DropAndTruncateTable, ByDialect) {
    struct Case {
        std::uint8_t dialect;
        std::string drop;
        std::string truncate;
    };
    const Case cases[] = {
        {kMySql, "DROP TABLE `s`.`t]\"`", "TRUNCATE TABLE `s`.`t]\"`"},
        {kPostgres, "DROP TABLE \"s\".\"t]\"\"\"", "TRUNCATE TABLE \"s\".\"t]\"\"\""},
        {kSqlite, "DROP TABLE \"s\".\"t]\"\"\"", "DELETE FROM \"s\".\"t]\"\"\""},
        {kDuckDb, "DROP TABLE \"s\".\"t]\"\"\"", "TRUNCATE TABLE \"s\".\"t]\"\"\""},
        {kClickHouse, "DROP TABLE `s`.`t]\"`", "TRUNCATE TABLE `s`.`t]\"`"},
        {kSqlServer, "DROP TABLE [s].[t]]\"]", "TRUNCATE TABLE [s].[t]]\"]"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(drop_table_statement(c.dialect, "s", "t]\"").sql, c.drop);
        EXPECT_EQ(truncate_table_statement(c.dialect, "s", "t]\"").sql, c.truncate);
    }
}

TEST(SwitchDatabaseSql, ByDialect) {
    const std::pair<std::uint8_t, std::string> cases[] = {
        {kMySql, "USE `sales`"},
        {kDuckDb, "USE \"sales\""},
        {kClickHouse, "USE `sales`"},
        {kPostgres, "SET search_path TO \"sales\", public"},
        {kSqlite, "error: SQLite does not support switching database"},
        {kSqlServer, "error: SQL Server does not support switching the default schema"},
    };
    for (const auto& [dialect, expected] : cases) {
        EXPECT_EQ(outcome(switch_database_sql(dialect, "sales")), expected);
    }
}

TEST(ObjectStatements, SequencesExtensionsViewsAndEvents) {
    struct Case {
        StatementResult result;
        std::string expected;
    };
    const Case cases[] = {
        {reset_sequence_statement(kPostgres, "s", "q", std::nullopt),
         "ALTER SEQUENCE \"s\".\"q\" RESTART"},
        {reset_sequence_statement(kMySql, "s", "q", 100),
         "ALTER SEQUENCE `s`.`q` RESTART WITH 100"},
        {reset_sequence_statement(kPostgres, "s", "q", -5),
         "ALTER SEQUENCE \"s\".\"q\" RESTART WITH -5"},
        {reset_sequence_statement(kDuckDb, "s", "q", 1),
         "error: DuckDB does not support sequences"},
        {install_extension_statement(kPostgres, "public", "pg_trgm"),
         "CREATE EXTENSION \"pg_trgm\" SCHEMA \"public\""},
        {install_extension_statement(kDuckDb, "main", "json"),
         "error: DuckDB does not support extensions"},
        {refresh_materialized_view_statement(kPostgres, "s", "mv", true),
         "REFRESH MATERIALIZED VIEW CONCURRENTLY \"s\".\"mv\""},
        {refresh_materialized_view_statement(kPostgres, "s", "mv", false),
         "REFRESH MATERIALIZED VIEW \"s\".\"mv\""},
        {refresh_materialized_view_statement(kMySql, "s", "mv", false),
         "error: MySQL does not support materialized views"},
        {set_event_enabled_statement(kMySql, "s", "ev", true), "ALTER EVENT `s`.`ev` ENABLE"},
        {set_event_enabled_statement(kMySql, "s", "ev", false), "ALTER EVENT `s`.`ev` DISABLE"},
        {set_event_enabled_statement(kSqlServer, "s", "ev", false),
         "error: SQL Server does not support events"},
        {list_events_statement(kPostgres, "s"),
         "error: PostgreSQL does not support listing events"},
        {list_sequences_statement(kSqlite, "s"),
         "error: SQLite does not support listing sequences"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.result), c.expected);
}

TEST(ObjectStatements, ListingsBindTheSchema) {
    const auto events = list_events_statement(kMySql, "shop`x");
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->sql,
              "SELECT EVENT_NAME, STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? "
              "ORDER BY EVENT_NAME");
    EXPECT_EQ(events->params, std::vector{driver::CellValue::from_text("shop`x")});
    const auto sequences = list_sequences_statement(kMySql, "shop");
    ASSERT_TRUE(sequences.has_value());
    EXPECT_EQ(
        sequences->sql,
        "SELECT TABLE_NAME FROM information_schema.tables WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = "
        "'SEQUENCE' ORDER BY TABLE_NAME");
    EXPECT_EQ(sequences->params, std::vector{driver::CellValue::from_text("shop")});
}

}  // namespace
}  // namespace velmo::db::sql
