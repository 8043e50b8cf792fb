#include "db/clickhouse/database_definition.h"

#include <gtest/gtest.h>

namespace velmo::db::clickhouse {
namespace {

TEST(ClickHouseDatabaseDefinition, OnlyTheObjectsOwnNameLosesItsDatabase) {
    struct Case {
        std::string create;
        std::string database;
        std::string stripped;
    };
    const Case cases[] = {
        {"CREATE TABLE sales.orders (id UInt32) ENGINE = Log", "sales",
         "CREATE TABLE orders (id UInt32) ENGINE = Log"},
        {"CREATE MATERIALIZED VIEW sales.mv TO sales.totals AS SELECT 1", "sales",
         "CREATE MATERIALIZED VIEW mv TO sales.totals AS SELECT 1"},
        {"CREATE VIEW `my db`.v AS SELECT * FROM `my db`.t", "my db",
         "CREATE VIEW v AS SELECT * FROM `my db`.t"},
        {"CREATE DICTIONARY d.dict (k UInt64) PRIMARY KEY k", "d",
         "CREATE DICTIONARY dict (k UInt64) PRIMARY KEY k"},
        {"CREATE VIEW other.v AS SELECT 1", "sales", "CREATE VIEW other.v AS SELECT 1"},
        {"CREATE TABLE salesx.t (a Int8) ENGINE = Log", "sales",
         "CREATE TABLE salesx.t (a Int8) ENGINE = Log"},
    };
    for (const Case& c : cases) EXPECT_EQ(without_own_database(c.create, c.database), c.stripped);
}

TEST(ClickHouseDatabaseDefinition, ARelationIsReadAfterFromOrJoin) {
    struct Case {
        std::string text;
        std::string name;
        bool found;
    };
    const Case cases[] = {
        {"SELECT * FROM db.base", "base", true},
        {"SELECT * FROM `db`.`base`", "base", true},
        {"select * from base", "base", true},
        {"SELECT * FROM t JOIN db.base USING (k)", "base", true},
        {"SELECT * FROM `db`.`we\\`ird`", "we`ird", true},
        {"SELECT * FROM t WHERE k IN (SELECT k FROM db.base)", "base", true},
        {"SELECT 'FROM base' AS x FROM t", "base", false},
        {"SELECT base FROM t", "base", false},
        {"SELECT * FROM other.base", "base", false},
        {"SELECT * FROM db.base2", "base", false},
    };
    for (const Case& c : cases) EXPECT_EQ(reads_relation(c.text, "db", c.name), c.found) << c.text;
}

// A view that reads a later-named view is created after it, else the restore fails.
TEST(ClickHouseDatabaseDefinition, ViewsComeAfterTheViewsTheyRead) {
    const auto view = [](std::string name, std::string body) {
        return DefinitionEntry{
            name, "DROP VIEW IF EXISTS `" + name + "`", "CREATE VIEW " + name + " AS " + body, {}};
    };
    const std::vector<DefinitionEntry> views = {
        view("a_top", "SELECT * FROM db.m_middle"),
        view("m_middle", "SELECT * FROM db.z_base"),
        view("z_base",
             "SELECT 1 AS a_top"),  // a column named like a view is still no reason to wait
        view("b_alone", "SELECT 2"),
    };
    std::vector<std::string> order;
    for (const auto& v : views_in_creation_order(views, "db")) order.push_back(v.name);
    EXPECT_EQ(order, (std::vector<std::string>{"z_base", "m_middle", "a_top", "b_alone"}));

    DatabaseDefinition definition;
    definition.notes = {"note"};
    definition.tables = {
        {"t", "DROP TABLE IF EXISTS `t`", "CREATE TABLE t (a Int8) ENGINE = Log", {}}};
    definition.views = {view("v", "SELECT 1")};
    EXPECT_EQ(definition_script(definition),
              "-- note\nDROP TABLE IF EXISTS `t`;\nCREATE TABLE t (a Int8) ENGINE = Log;\n"
              "DROP VIEW IF EXISTS `v`;\nCREATE VIEW v AS SELECT 1;\n");
}

}  // namespace
}  // namespace velmo::db::clickhouse
