/*
 * Checks the SQL built for creating, dropping, truncating, renaming, listing and otherwise
 * managing database objects, dialect by dialect. Builders that can refuse return a result, which
 * one helper flattens to text so that statements and errors share an expected column; table and
 * view drops return a statement directly. Names are chosen to contain quote characters, so each
 * expected text also proves the escaping. No connection is opened, and the cases share no state.
 */
#include "db/sql/object_statements.h"

#include <gtest/gtest.h>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {
namespace {

using driver::RoutineInfo;
using driver::RoutineKind;
using driver::SchemaObject;
using driver::SchemaObjectKind;

// The text of a result, or the display text of its error.
std::string outcome(const StatementResult& result) {
    // The prefix keeps a refusal from passing as a statement with the same words. The check must
    // come before the access below, since a failed result holds no statement.
    if (!result) return "error: " + result.error().display();
    return result->sql;
}

// The name is quoted by the dialect's own rule; the file engines cannot create a database.
TEST(CreateDatabaseStatement, QuotesTheNameOrRefusesFileEngines) {
    struct Case {
        std::uint8_t dialect;
        std::string name;
        std::string expected;
    };
    // Four escaping rules show up here. MySQL doubles the backtick, PostgreSQL doubles the double
    // quote, and SQL Server doubles only the closing bracket, so x]y becomes [x]]y]. ClickHouse
    // puts a backslash before both backtick and backslash: the name a\b`c is written `a\\b\`c`.
    const Case cases[] = {
        {driver::kDialectMySql, "shop`s", "CREATE DATABASE `shop``s`"},
        {driver::kDialectPostgres, "say \"hi\"", "CREATE DATABASE \"say \"\"hi\"\"\""},
        {driver::kDialectClickHouse, "a\\b`c", "CREATE DATABASE `a\\\\b\\`c`"},
        {driver::kDialectSqlServer, "x]y", "CREATE DATABASE [x]]y]"},
        {driver::kDialectSqlite, "x", "error: SQLite does not support creating database"},
        {driver::kDialectDuckDb, "x", "error: DuckDB does not support creating database"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(create_database_statement(c.dialect, c.name)), c.expected) << c.name;
}

TEST(DropObjectStatement, ByKindAndDialect) {
    struct Case {
        std::uint8_t dialect;
        // The second member of the object is a free detail text, such as the sort of type or the
        // version of an extension; it can be absent.
        SchemaObject object;
        std::string expected;
    };
    // For a PostgreSQL type the detail picks the verb, by an exact match: "domain" gives DROP
    // DOMAIN, while "enum", a capitalised "Domain" and no detail at all give DROP TYPE. An
    // extension is dropped without the schema prefix, and its version is left out of the text.
    // Kinds an engine lacks are refused with one general message that does not name the kind.
    const Case cases[] = {
        {driver::kDialectMySql,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "DROP SEQUENCE `db`.`seq`"},
        {driver::kDialectPostgres,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "DROP SEQUENCE \"db\".\"seq\""},
        {driver::kDialectDuckDb,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "DROP SEQUENCE \"db\".\"seq\""},
        {driver::kDialectSqlite,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "error: SQLite does not support dropping this object"},
        {driver::kDialectSqlServer,
         {"seq", std::nullopt, SchemaObjectKind::Sequence},
         "error: SQL Server does not support dropping this object"},
        {driver::kDialectPostgres,
         {"mood", std::string("enum"), SchemaObjectKind::Type},
         "DROP TYPE \"db\".\"mood\""},
        {driver::kDialectPostgres,
         {"posint", std::string("domain"), SchemaObjectKind::Type},
         "DROP DOMAIN \"db\".\"posint\""},
        {driver::kDialectPostgres,
         {"posint", std::string("Domain"), SchemaObjectKind::Type},
         "DROP TYPE \"db\".\"posint\""},
        {driver::kDialectPostgres,
         {"t", std::nullopt, SchemaObjectKind::Type},
         "DROP TYPE \"db\".\"t\""},
        {driver::kDialectMySql,
         {"t", std::nullopt, SchemaObjectKind::Type},
         "error: MySQL does not support dropping this object"},
        {driver::kDialectPostgres,
         {"hstore", std::string("1.8"), SchemaObjectKind::Extension},
         "DROP EXTENSION \"hstore\""},
        {driver::kDialectMySql,
         {"ev", std::nullopt, SchemaObjectKind::Event},
         "DROP EVENT `db`.`ev`"},
        {driver::kDialectPostgres,
         {"ev", std::nullopt, SchemaObjectKind::Event},
         "error: PostgreSQL does not support dropping this object"},
        {driver::kDialectPostgres,
         {"mv", std::nullopt, SchemaObjectKind::MaterializedView},
         "DROP MATERIALIZED VIEW \"db\".\"mv\""},
        {driver::kDialectClickHouse,
         {"d`x", std::nullopt, SchemaObjectKind::Dictionary},
         "DROP DICTIONARY `db`.`d\\`x`"},
        {driver::kDialectSqlServer,
         {"d", std::nullopt, SchemaObjectKind::Dictionary},
         "error: SQL Server does not support dropping this object"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(drop_object_statement(c.dialect, "db", c.object)), c.expected);
    }
}

TEST(DropRoutineStatement, ByDialect) {
    // One routine without argument text and one with it, because PostgreSQL identifies a routine
    // by its argument types as well as its name.
    const RoutineInfo function{"f", std::nullopt, RoutineKind::Function};
    const RoutineInfo procedure{"p", std::string("integer, text"), RoutineKind::Procedure};
    struct Case {
        std::uint8_t dialect;
        RoutineInfo routine;
        std::string expected;
    };
    // PostgreSQL writes the argument text in parentheses unchanged, and an absent one becomes
    // "()". MySQL ignores it even when present. ClickHouse functions belong to no database, so the
    // schema "s" is missing from that row alone.
    const Case cases[] = {
        {driver::kDialectMySql, procedure, "DROP PROCEDURE `s`.`p`"},
        {driver::kDialectPostgres, function, "DROP FUNCTION \"s\".\"f\"()"},
        {driver::kDialectPostgres, procedure, "DROP PROCEDURE \"s\".\"p\"(integer, text)"},
        {driver::kDialectClickHouse, function, "DROP FUNCTION `f`"},
        {driver::kDialectSqlServer, function, "DROP FUNCTION [s].[f]"},
        {driver::kDialectSqlite, function,
         "error: SQLite does not support stored procedures / functions"},
        {driver::kDialectDuckDb, procedure,
         "error: DuckDB does not support stored procedures / functions"},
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
    // SQLite has no TRUNCATE, so emptying a table there is a DELETE without a condition.
    const Case cases[] = {
        {driver::kDialectMySql, "DROP TABLE `s`.`t]\"`", "TRUNCATE TABLE `s`.`t]\"`"},
        {driver::kDialectPostgres, "DROP TABLE \"s\".\"t]\"\"\"",
         "TRUNCATE TABLE \"s\".\"t]\"\"\""},
        {driver::kDialectSqlite, "DROP TABLE \"s\".\"t]\"\"\"", "DELETE FROM \"s\".\"t]\"\"\""},
        {driver::kDialectDuckDb, "DROP TABLE \"s\".\"t]\"\"\"", "TRUNCATE TABLE \"s\".\"t]\"\"\""},
        {driver::kDialectClickHouse, "DROP TABLE `s`.`t]\"`", "TRUNCATE TABLE `s`.`t]\"`"},
        {driver::kDialectSqlServer, "DROP TABLE [s].[t]]\"]", "TRUNCATE TABLE [s].[t]]\"]"},
    };
    for (const auto& c : cases) {
        // The name t]" holds a closing bracket and a double quote, so each quoting style must
        // escape exactly its own character: SQL Server gives [t]]"], PostgreSQL gives "t]""", and
        // the backtick dialects change nothing.
        EXPECT_EQ(drop_table_statement(c.dialect, "s", "t]\"").sql, c.drop);
        EXPECT_EQ(truncate_table_statement(c.dialect, "s", "t]\"").sql, c.truncate);
    }
}

TEST(SwitchDatabaseSql, ByDialect) {
    // PostgreSQL cannot change database within a session, so the name is used as a schema and put
    // at the front of the search path. Keeping public behind it lets unqualified names there still
    // resolve.
    const std::pair<std::uint8_t, std::string> cases[] = {
        {driver::kDialectMySql, "USE `sales`"},
        {driver::kDialectDuckDb, "USE \"sales\""},
        {driver::kDialectClickHouse, "USE `sales`"},
        {driver::kDialectPostgres, "SET search_path TO \"sales\", public"},
        {driver::kDialectSqlite, "error: SQLite does not support switching database"},
        {driver::kDialectSqlServer,
         "error: SQL Server does not support switching the default schema"},
    };
    for (const auto& [dialect, expected] : cases) {
        EXPECT_EQ(outcome(switch_database_sql(dialect, "sales")), expected);
    }
}

TEST(ObjectStatements, SequencesExtensionsViewsAndEvents) {
    struct Case {
        // Holds a finished result instead of a dialect, because the builders below take different
        // arguments and cannot be called from one loop.
        StatementResult result;
        std::string expected;
    };
    // Without a start value the sequence restarts at its own defined start, so the text stops at
    // RESTART; with one, including a negative, WITH and the number follow. CONCURRENTLY appears
    // only when the flag is set. DuckDB is refused for a sequence reset although dropping a
    // sequence is accepted for it, so support is decided per operation and not per object kind.
    const Case cases[] = {
        {reset_sequence_statement(driver::kDialectPostgres, "s", "q", std::nullopt),
         "ALTER SEQUENCE \"s\".\"q\" RESTART"},
        {reset_sequence_statement(driver::kDialectMySql, "s", "q", 100),
         "ALTER SEQUENCE `s`.`q` RESTART WITH 100"},
        {reset_sequence_statement(driver::kDialectPostgres, "s", "q", -5),
         "ALTER SEQUENCE \"s\".\"q\" RESTART WITH -5"},
        {reset_sequence_statement(driver::kDialectDuckDb, "s", "q", 1),
         "error: DuckDB does not support sequences"},
        {install_extension_statement(driver::kDialectPostgres, "public", "pg_trgm"),
         "CREATE EXTENSION \"pg_trgm\" SCHEMA \"public\""},
        {install_extension_statement(driver::kDialectDuckDb, "main", "json"),
         "error: DuckDB does not support extensions"},
        {refresh_materialized_view_statement(driver::kDialectPostgres, "s", "mv", true),
         "REFRESH MATERIALIZED VIEW CONCURRENTLY \"s\".\"mv\""},
        {refresh_materialized_view_statement(driver::kDialectPostgres, "s", "mv", false),
         "REFRESH MATERIALIZED VIEW \"s\".\"mv\""},
        {refresh_materialized_view_statement(driver::kDialectMySql, "s", "mv", false),
         "error: MySQL does not support materialized views"},
        {set_event_enabled_statement(driver::kDialectMySql, "s", "ev", true),
         "ALTER EVENT `s`.`ev` ENABLE"},
        {set_event_enabled_statement(driver::kDialectMySql, "s", "ev", false),
         "ALTER EVENT `s`.`ev` DISABLE"},
        {set_event_enabled_statement(driver::kDialectSqlServer, "s", "ev", false),
         "error: SQL Server does not support events"},
        {list_events_statement(driver::kDialectPostgres, "s"),
         "error: PostgreSQL does not support listing events"},
        {list_sequences_statement(driver::kDialectSqlite, "s"),
         "error: SQLite does not support listing sequences"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.result), c.expected);
}

TEST(ObjectStatements, ListingsBindTheSchema) {
    // The backtick in the schema name is there to show that a bound value is passed as it is.
    const auto events = list_events_statement(driver::kDialectMySql, "shop`x");
    ASSERT_TRUE(events.has_value());
    EXPECT_EQ(events->sql,
              "SELECT EVENT_NAME, STATUS FROM information_schema.EVENTS WHERE EVENT_SCHEMA = ? "
              "ORDER BY EVENT_NAME");
    // The schema is compared as data here, not as an identifier, so it must keep its single
    // backtick; quoting or doubling it would make the listing look for another schema.
    EXPECT_EQ(events->params, std::vector{driver::CellValue::from_text("shop`x")});
    const auto sequences = list_sequences_statement(driver::kDialectMySql, "shop");
    ASSERT_TRUE(sequences.has_value());
    // Sequences are found as rows of the tables view with their own table type, so the type filter
    // is what keeps ordinary tables out of the list.
    EXPECT_EQ(
        sequences->sql,
        "SELECT TABLE_NAME FROM information_schema.tables WHERE TABLE_SCHEMA = ? AND TABLE_TYPE = "
        "'SEQUENCE' ORDER BY TABLE_NAME");
    EXPECT_EQ(sequences->params, std::vector{driver::CellValue::from_text("shop")});
}

TEST(ViewDropAndRenames, ByDialect) {
    // The last column of each pair covers the same call with the materialized flag set, so a
    // dialect without a separate verb shows the same text twice.
    struct Case {
        std::uint8_t dialect;
        std::string drop_view;
        std::string drop_matview;
        std::string rename_table;
        std::string rename_view;
        std::string rename_matview;
    };
    // Names carry each dialect's quote characters and a single quote, so escaping shows.
    const Case cases[] = {
        {driver::kDialectMySql, "DROP VIEW `s`.`v'`", "DROP VIEW `s`.`v'`",
         "RENAME TABLE `s`.`v'` TO `s`.`n``\"`", "RENAME TABLE `s`.`v'` TO `s`.`n``\"`",
         "RENAME TABLE `s`.`v'` TO `s`.`n``\"`"},
        {driver::kDialectPostgres, "DROP VIEW \"s\".\"v'\"", "DROP MATERIALIZED VIEW \"s\".\"v'\"",
         "ALTER TABLE \"s\".\"v'\" RENAME TO \"n`\"\"\"",
         "ALTER VIEW \"s\".\"v'\" RENAME TO \"n`\"\"\"",
         "ALTER MATERIALIZED VIEW \"s\".\"v'\" RENAME TO \"n`\"\"\""},
        {driver::kDialectSqlite, "DROP VIEW \"s\".\"v'\"", "DROP VIEW \"s\".\"v'\"",
         "ALTER TABLE \"s\".\"v'\" RENAME TO \"n`\"\"\"",
         "error: SQLite does not support renaming a view",
         "error: SQLite does not support renaming a view"},
        {driver::kDialectDuckDb, "DROP VIEW \"s\".\"v'\"", "DROP VIEW \"s\".\"v'\"",
         "ALTER TABLE \"s\".\"v'\" RENAME TO \"n`\"\"\"",
         "ALTER VIEW \"s\".\"v'\" RENAME TO \"n`\"\"\"",
         "ALTER VIEW \"s\".\"v'\" RENAME TO \"n`\"\"\""},
        {driver::kDialectClickHouse, "DROP VIEW `s`.`v'`", "DROP VIEW `s`.`v'`",
         "RENAME TABLE `s`.`v'` TO `s`.`n\\`\"`", "RENAME TABLE `s`.`v'` TO `s`.`n\\`\"`",
         "RENAME TABLE `s`.`v'` TO `s`.`n\\`\"`"},
        {driver::kDialectSqlServer, "DROP VIEW [s].[v']", "DROP VIEW [s].[v']",
         "EXEC sp_rename N'[s].[v'']', N'n`\"', N'OBJECT'",
         "EXEC sp_rename N'[s].[v'']', N'n`\"', N'OBJECT'",
         "EXEC sp_rename N'[s].[v'']', N'n`\"', N'OBJECT'"},
    };
    // The old name v' and new name n`" pass through all six dialects. In SQL Server the old name
    // is bracketed and then placed in a string literal, where the single quote doubles:
    // N'[s].[v'']'. The new name is a literal without brackets, because sp_rename would take
    // brackets as part of the name. MySQL and ClickHouse repeat the schema before the new name;
    // the ALTER forms take it bare.
    for (const auto& c : cases) {
        // The cast matters: an 8-bit dialect would print as a character, not a number.
        SCOPED_TRACE(static_cast<int>(c.dialect));
        // The server version matters to ClickHouse; this one is above its 20.1 threshold, so the
        // table expects DROP VIEW.
        EXPECT_EQ(drop_view_statement(c.dialect, "s", "v'", false, "26.7.2").sql, c.drop_view);
        EXPECT_EQ(drop_view_statement(c.dialect, "s", "v'", true, "26.7.2").sql, c.drop_matview);
        EXPECT_EQ(outcome(rename_table_statement(c.dialect, "s", "v'", "n`\"")), c.rename_table);
        EXPECT_EQ(outcome(rename_view_statement(c.dialect, "s", "v'", "n`\"", false)),
                  c.rename_view);
        EXPECT_EQ(outcome(rename_view_statement(c.dialect, "s", "v'", "n`\"", true)),
                  c.rename_matview);
    }
    // ClickHouse knows DROP VIEW from 20.1; before, DROP TABLE is how a view goes.
    for (const auto& [version, expected] :
         {std::pair{"18.16.1", "DROP TABLE `s`.`v'`"}, std::pair{"19.17.4", "DROP TABLE `s`.`v'`"},
          std::pair{"20.1.2", "DROP VIEW `s`.`v'`"}, std::pair{"", "DROP VIEW `s`.`v'`"}}) {
        // Names the version in a failure, as the object and dialect are the same in each round.
        SCOPED_TRACE(version);
        // The materialized flag is set on purpose: ClickHouse has no separate verb for such views,
        // so the version alone decides between the two texts.
        EXPECT_EQ(drop_view_statement(driver::kDialectClickHouse, "s", "v'", true, version).sql,
                  expected);
    }
}

TEST(ViewDropAndRenames, NewNameIsTrimmedAndRequired) {
    // Only the ends are trimmed: the leading space and the trailing tab go, while the space inside
    // "orders 2024" stays.
    EXPECT_EQ(outcome(rename_table_statement(driver::kDialectPostgres, "public", "orders",
                                             " orders 2024\t")),
              "ALTER TABLE \"public\".\"orders\" RENAME TO \"orders 2024\"");
    // Trimming comes before the schema is added, so the blanks do not end up inside the quoted
    // name.
    EXPECT_EQ(outcome(rename_view_statement(driver::kDialectMySql, "shop", "v", " w ", false)),
              "RENAME TABLE `shop`.`v` TO `shop`.`w`");
    // The same holds where the new name becomes a string literal, in which blanks would count as
    // part of the name.
    EXPECT_EQ(outcome(rename_table_statement(driver::kDialectSqlServer, "dbo", "t", " u ")),
              "EXEC sp_rename N'[dbo].[t]', N'u', N'OBJECT'");
    // Two spaces trim down to nothing, so the name is rejected even though MySQL can rename
    // tables. The message says table here and view in the next check.
    EXPECT_EQ(outcome(rename_table_statement(driver::kDialectMySql, "shop", "t", "  ")),
              "error: Invalid data format: New table name cannot be empty");
    // The missing name is named before the engine's refusal.
    EXPECT_EQ(outcome(rename_view_statement(driver::kDialectSqlite, "main", "v", "", true)),
              "error: Invalid data format: New view name cannot be empty");
}

}  // namespace
}  // namespace velmo::db::sql
