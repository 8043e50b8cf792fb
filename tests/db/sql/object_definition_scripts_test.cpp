/*
 * Compares generated scripts for showing, rebuilding and editing stored objects with their exact
 * expected text, without a database. The show statements are tried on the dialect that accepts
 * them and then on ones that refuse; sequence, event, trigger and routine scripts follow. Dialects
 * are bare numbers here, tied to engines by the expected messages: 0 is MySQL, 1 PostgreSQL, 2
 * SQLite, 3 DuckDB, 4 ClickHouse and 5 SQL Server.
 */
#include "db/sql/object_definition_scripts.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmo::db::sql {
namespace {

using driver::RoutineInfo;
using driver::RoutineKind;

// Sets only the name and kind; the other members keep their defaults, so the edit script cases
// depend on nothing else.
RoutineInfo routine(std::string name, RoutineKind kind) {
    RoutineInfo r;
    r.name = std::move(name);
    r.kind = kind;
    return r;
}

TEST(ObjectDefinitionStatements, MysqlFamilyTexts) {
    struct Case {
        SqlResult built;
        const char* sql;
    };
    // A backtick inside a name is doubled, so v`1 becomes `v``1`. With no schema the name stays
    // unqualified.
    const Case cases[] = {
        {show_create_view_statement(0, "v`1"), "SHOW CREATE VIEW `v``1`"},
        {show_create_event_statement(0, "nightly"), "SHOW CREATE EVENT `nightly`"},
        {show_create_sequence_statement(0, "shop", "seq"), "SHOW CREATE SEQUENCE `shop`.`seq`"},
        {show_create_routine_statement(0, std::nullopt, "f", RoutineKind::Function),
         "SHOW CREATE FUNCTION `f`"},
        {show_create_routine_statement(0, "shop", "p", RoutineKind::Procedure),
         "SHOW CREATE PROCEDURE `shop`.`p`"},
        {sequence_status_statement(0, "shop", "seq"),
         "SELECT next_not_cached_value FROM `shop`.`seq`"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.built) << c.sql;
        EXPECT_EQ(c.built->sql, c.sql);
        // Names go into the text as quoted identifiers, which cannot be bound as values, so no
        // parameters may appear.
        EXPECT_TRUE(c.built->params.empty());
    }
}

TEST(ObjectDefinitionStatements, OtherDialectsAreRefused) {
    struct Case {
        SqlResult built;
        const char* message;
    };
    // Each row pairs a different dialect with a different builder, so the table samples the
    // refusals and does not cover all combinations.
    const Case cases[] = {
        {show_create_view_statement(1, "v"), "PostgreSQL does not support SHOW CREATE VIEW"},
        {show_create_event_statement(2, "e"), "SQLite does not support SHOW CREATE EVENT"},
        {show_create_sequence_statement(3, "s", "q"),
         "DuckDB does not support SHOW CREATE SEQUENCE"},
        {show_create_routine_statement(4, std::nullopt, "f", RoutineKind::Function),
         "ClickHouse does not support SHOW CREATE FUNCTION / PROCEDURE"},
        {sequence_status_statement(5, "s", "q"), "SQL Server does not support sequence status"},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.built) << c.message;
        EXPECT_EQ(c.built.error().display(), c.message);
    }
    auto trigger = mysql_create_trigger_statement(1, "t", {"tr", "BEFORE", "INSERT", "SET @x = 1"});
    ASSERT_FALSE(trigger);
    EXPECT_EQ(trigger.error().display(),
              "PostgreSQL does not support rebuilding triggers in this format");
}

TEST(ObjectDefinitionScripts, SetvalLines) {
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The number is the next value wanted. MariaDB takes it as is, with a final 0 marking it as
    // not yet used.
    EXPECT_EQ(mariadb_setval_statement("shop", "seq", 1001),
              "SELECT SETVAL(`shop`.`seq`, 1001, 0);");
    EXPECT_EQ(mariadb_setval_statement(std::nullopt, "seq", -5), "SELECT SETVAL(`seq`, -5, 0);");
    // TiDB's SETVAL records a value as already consumed, so the text carries one less: 1001 gives
    // 1000, and 1 gives 0.
    EXPECT_EQ(tidb_setval_statement("shop", "seq", 1001), "SELECT SETVAL(`shop`.`seq`, 1000);");
    EXPECT_EQ(tidb_setval_statement(std::nullopt, "seq", 1), "SELECT SETVAL(`seq`, 0);");
    // The smallest 64-bit integer has no predecessor; subtracting one would overflow, so it must
    // come out unchanged.
    EXPECT_EQ(tidb_setval_statement(std::nullopt, "seq", min),
              "SELECT SETVAL(`seq`, " + std::to_string(min) + ");");
}

TEST(ObjectDefinitionScripts, EventAndTrigger) {
    // The ;; and blanks ending the definition are cut before the script adds its own ;; so the
    // delimiter appears once.
    EXPECT_EQ(
        mysql_event_script("shop", "nightly",
                           "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DO DELETE FROM t;;  "),
        "DROP EVENT IF EXISTS `shop`.`nightly`;\n\nDELIMITER ;;\n"
        "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DO DELETE FROM t;;\nDELIMITER ;\n");
    // Quoting applies to the trigger and table names, while timing, event and body are copied
    // verbatim.
    auto trigger = mysql_create_trigger_statement(0, "or`ders",
                                                  {"tr`1", "AFTER", "UPDATE", "SET @n = @n + 1"});
    ASSERT_TRUE(trigger);
    EXPECT_EQ(*trigger,
              "CREATE TRIGGER `tr``1` AFTER UPDATE ON `or``ders` FOR EACH ROW SET @n = @n + 1");
}

TEST(ObjectDefinitionScripts, RoutineEditScripts) {
    const auto f = routine("calc", RoutineKind::Function);
    const auto p = routine("load", RoutineKind::Procedure);
    struct Case {
        const char* what;
        std::uint8_t dialect;
        RoutineInfo routine;
        std::string definition;
        std::string script;
    };
    // PostgreSQL and SQL Server rows turn a leading CREATE into the replacing form only when a
    // whole word FUNCTION or PROCEDURE follows, so "functional" and "create view" stay as typed.
    // PostgreSQL collapses the blanks after CREATE to one space, while SQL Server keeps the tab. A
    // leading comment stops the PostgreSQL rewrite, but SQL Server looks past comments, nested
    // ones included. MySQL and ClickHouse drop first and then create; the ClickHouse drop carries
    // no schema.
    const Case cases[] = {
        {"MySQL ends with one ;; after the body", 0, p,
         "CREATE PROCEDURE load() BEGIN SELECT 1; END;;  ",
         "DROP PROCEDURE IF EXISTS `app`.`load`;\n\nDELIMITER ;;\nCREATE PROCEDURE load() BEGIN "
         "SELECT 1; END;;\n"
         "DELIMITER ;\n"},
        {"MySQL with an empty definition", 0, f, " ; ;\n",
         "DROP FUNCTION IF EXISTS `app`.`calc`;\n\nDELIMITER ;;\n;;\nDELIMITER ;\n"},
        {"PostgreSQL lower-case create", 1, f,
         "create   function calc() returns int as $$ select 1 $$ language sql;",
         "CREATE OR REPLACE function calc() returns int as $$ select 1 $$ language sql;\n"},
        {"PostgreSQL keeps leading blanks", 1, p,
         "  CREATE\nPROCEDURE load() LANGUAGE sql AS 'select 1'",
         "  CREATE OR REPLACE PROCEDURE load() LANGUAGE sql AS 'select 1';\n"},
        {"PostgreSQL already OR REPLACE", 1, f, "CREATE OR REPLACE FUNCTION calc() RETURNS int",
         "CREATE OR REPLACE FUNCTION calc() RETURNS int;\n"},
        {"PostgreSQL other object", 1, f, "create view v as select 1",
         "create view v as select 1;\n"},
        {"PostgreSQL leading comment", 1, f, "-- x\nCREATE FUNCTION calc()",
         "-- x\nCREATE FUNCTION calc();\n"},
        {"PostgreSQL word merely starting with function", 1, f, "CREATE functional",
         "CREATE functional;\n"},
        {"ClickHouse drops a function even for a procedure", 4,
         routine("a`b", RoutineKind::Procedure), "CREATE FUNCTION ab AS (x) -> x + 1;",
         "DROP FUNCTION IF EXISTS `a\\`b`;\n\nCREATE FUNCTION ab AS (x) -> x + 1;\n"},
        {"SQL Server CREATE OR ALTER", 5, p,
         "/* a /* nested */ */\n-- c\nCREATE PROCEDURE dbo.load AS SELECT 1;",
         "/* a /* nested */ */\n-- c\nCREATE OR ALTER PROCEDURE dbo.load AS SELECT 1\nGO\n"},
        {"SQL Server already CREATE OR ALTER", 5, p, "create or alter procedure p as select 1",
         "create or alter procedure p as select 1\nGO\n"},
        {"SQL Server lower case", 5, f, "create\tfunction f() returns int as begin return 1 end",
         "CREATE OR ALTER\tfunction f() returns int as begin return 1 end\nGO\n"},
    };
    for (const auto& c : cases) {
        auto script = routine_edit_script(c.dialect, "app", c.routine, c.definition);
        ASSERT_TRUE(script) << c.what;
        EXPECT_EQ(*script, c.script) << c.what;
    }
    // These two engines have no stored routines, so even a well-formed definition must be refused.
    for (std::uint8_t dialect : {std::uint8_t{2}, std::uint8_t{3}}) {
        auto script = routine_edit_script(dialect, "main", f, "CREATE FUNCTION f()");
        ASSERT_FALSE(script);
        EXPECT_EQ(script.error().display(), std::string(dialect == 2 ? "SQLite" : "DuckDB") +
                                                " does not support stored procedures / functions");
    }
}

TEST(ObjectDefinitionScripts, TrimStatementEnd) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"SELECT 1;;  ", "SELECT 1"}, {" ; ;\n", ""},   {"", ""},
        {"a ;\u3000;\u00a0", "a"},    {"a;b ;", "a;b"}, {"x -- ;", "x --"},
        {"\u00e9;", "\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_statement_end(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace velmo::db::sql
