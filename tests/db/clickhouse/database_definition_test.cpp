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
        return DefinitionEntry{name,
                               "DROP VIEW IF EXISTS `" + name + "`",
                               "CREATE VIEW " + name + " AS " + body,
                               {},
                               std::nullopt,
                               false};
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
    definition.tables = {{"t",
                          "DROP TABLE IF EXISTS `t`",
                          "CREATE TABLE t (a Int8) ENGINE = Log",
                          {},
                          std::nullopt,
                          false}};
    definition.views = {view("v", "SELECT 1")};
    EXPECT_EQ(definition_script(definition),
              "-- note\nDROP TABLE IF EXISTS `t`;\nCREATE TABLE t (a Int8) ENGINE = Log;\n"
              "DROP VIEW IF EXISTS `v`;\nCREATE VIEW v AS SELECT 1;\n");
}

// Engines the test server cannot make: where their rows live decides whether a backup writes
// them, the server's own has_own_data flag only for engines the list does not know.
TEST(ClickHouseDatabaseDefinition, RowsAreWrittenOnlyForTablesKeepingThem) {
    using driver::RowsReason;
    struct Case {
        std::string engine;
        std::string engine_full;
        std::optional<bool> own_data;
        std::optional<RowsReason> left_out;
    };
    const Case cases[] = {
        {"ReplicatedMergeTree", "ReplicatedMergeTree('/t', 'r') ORDER BY a", true, {}},
        {"SharedReplacingMergeTree", "", true, {}},
        {"EmbeddedRocksDB", "EmbeddedRocksDB PRIMARY KEY a", true, {}},
        // The server says no for a table kept in memory.
        {"Memory", "Memory", false, {}},
        {"File", "File('CSV')", true, {}},
        {"File", "File('CSV', 'data.csv')", false, RowsReason::Outside},
        {"File", "File(CSV, 'data.csv')", std::nullopt, RowsReason::Outside},
        {"File", "File(TabSeparated)", std::nullopt, {}},
        // It keeps rows waiting to be sent on disk, and says yes.
        {"Distributed", "Distributed(c, db, t)", true, RowsReason::OtherTables},
        {"Dictionary", "Dictionary(d)", false, RowsReason::OtherTables},
        {"Kafka", "Kafka", false, RowsReason::Outside},
        {"S3", "S3('http://h/b/f.csv')", false, RowsReason::Outside},
        {"KeeperMap", "KeeperMap('/k') PRIMARY KEY a", false, RowsReason::Outside},
        {"IcebergS3", "", false, RowsReason::Outside},
        {"GenerateRandom", "GenerateRandom", false, RowsReason::None},
        {"Set", "Set", true, RowsReason::Unreadable},
        // A Buffer with no destination holds its rows alone, and a flush drops them.
        {"Buffer", "Buffer(db, src, 1, 10, 100, 1, 2, 3, 4)", false, RowsReason::OtherTables},
        {"Buffer", "Buffer('d,b', 'src', 1, 10, 100, 1, 2, 3, 4)", false, RowsReason::OtherTables},
        {"Buffer", "Buffer(db, '', 1, 10, 100, 1, 2, 3, 4)", false, RowsReason::Waiting},
        {"Buffer", "Buffer('d,b',  '' , 1, 10, 100, 1, 2, 3, 4)", false, RowsReason::Waiting},
        {"SomeNewEngine", "", true, {}},
        {"SomeNewEngine", "", false, RowsReason::Unknown},
        {"SomeNewEngine", "", std::nullopt, RowsReason::Unknown},
    };
    for (const Case& c : cases) {
        const auto left = rows_left_out(c.engine, c.engine_full, c.own_data);
        EXPECT_EQ(left ? std::optional(left->reason) : std::nullopt, c.left_out)
            << c.engine << " " << c.engine_full;
        if (left) {
            EXPECT_EQ(left->engine, c.engine);
        }
    }
}

// A materialized view holds rows when it has a table of its own that keeps them, named as its
// target or (on servers without that column) given as its engine.
TEST(ClickHouseDatabaseDefinition, AMaterializedViewHoldsRowsOnlyInATableOfItsOwn) {
    const std::vector<ListedTable> listed = {
        {".inner_id.1", "MergeTree", "MergeTree ORDER BY a", true, ""},
        {".inner_id.2", "Null", "Null", false, ""},
        {"tgt", "MergeTree", "MergeTree ORDER BY a", true, ""},
    };
    const auto view = [](std::string engine_full, std::string target) {
        return ListedTable{"mv", "MaterializedView", std::move(engine_full), false,
                           std::move(target)};
    };
    const std::string own =
        "CREATE MATERIALIZED VIEW db.mv (`a` Int32) ENGINE = MergeTree ORDER "
        "BY a AS SELECT a FROM db.src";
    const std::string to =
        "CREATE MATERIALIZED VIEW db.mv TO db.tgt (`a` Int32) AS SELECT a FROM "
        "db.src";
    struct Case {
        ListedTable view;
        bool target_known;
        std::string create;
        bool holds;
    };
    const std::vector<Case> cases = {
        {view("", ".inner_id.1"), true, own, true},
        {view("", ".inner_id.2"), true, own, false},
        {view("", "tgt"), true, to, false},
        {view("", ".inner_id.9"), true, own, false},
        {view("MergeTree ORDER BY a SETTINGS x = 1", ""), false, own, true},
        {view("Memory", ""), false, own, true},
        {view("Null", ""), false, own, false},
        // A server telling neither: the inner table by its name, else the view's own clauses.
        {ListedTable{"in", "MaterializedView", "", false, ""}, false, own, false},
        {view("", ""), false, own, true},
        {view("", ""), true, own, true},
        {view("", ""), false, to, false},
        {view("", ""), false, "CREATE MATERIALIZED VIEW db.mv ENGINE = Null AS SELECT 1", false},
        {view("", ""), false,
         "CREATE MATERIALIZED VIEW IF NOT EXISTS `to` TO `engine` AS SELECT 1 AS engine", false},
    };
    std::vector<ListedTable> with_inner = listed;
    with_inner.push_back({".inner.in", "Null", "Null", false, ""});
    for (const Case& c : cases)
        EXPECT_EQ(view_holds_rows(c.view, with_inner, c.target_known, c.create), c.holds)
            << c.view.engine_full << " " << c.view.target << " " << c.create;
}

// A refreshable view refreshes once when created; restored rows after that would be there twice,
// so it is created EMPTY, before its definer and query, whatever its other clauses hold.
TEST(ClickHouseDatabaseDefinition, ARefreshableViewIsCreatedEmpty) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`a` Int32) ENGINE = MergeTree ORDER "
         "BY "
         "a AS SELECT a FROM db.t",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`a` Int32) ENGINE = MergeTree ORDER "
         "BY "
         "a EMPTY AS SELECT a FROM db.t"},
        {"CREATE MATERIALIZED VIEW db.r REFRESH AFTER 1 DAY APPEND TO db.tgt (`a` Int32) DEFINER = "
         "default SQL SECURITY DEFINER AS SELECT a FROM db.t",
         "CREATE MATERIALIZED VIEW db.r REFRESH AFTER 1 DAY APPEND TO db.tgt (`a` Int32) EMPTY "
         "DEFINER = default SQL SECURITY DEFINER AS SELECT a FROM db.t"},
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR TO db.tgt SQL SECURITY NONE AS SELECT "
         "1",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR TO db.tgt EMPTY SQL SECURITY NONE AS "
         "SELECT 1"},
        // Names in the clauses come unquoted, keywords too; the server never prints EMPTY back.
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`empty` Int32) ENGINE = MergeTree "
         "ORDER BY empty AS SELECT 1 AS empty",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`empty` Int32) ENGINE = MergeTree "
         "ORDER BY empty EMPTY AS SELECT 1 AS empty"},
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`as` Int32) ENGINE = MergeTree "
         "ORDER BY as DEFINER = default SQL SECURITY DEFINER AS SELECT 1 AS `as`",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`as` Int32) ENGINE = MergeTree "
         "ORDER BY as EMPTY DEFINER = default SQL SECURITY DEFINER AS SELECT 1 AS `as`"},
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`definer` Int32) ENGINE = MergeTree "
         "PARTITION BY definer PRIMARY KEY definer ORDER BY definer SETTINGS index_granularity = "
         "8192 DEFINER = default SQL SECURITY DEFINER AS SELECT 1 AS definer",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR (`definer` Int32) ENGINE = MergeTree "
         "PARTITION BY definer PRIMARY KEY definer ORDER BY definer SETTINGS index_granularity = "
         "8192 EMPTY DEFINER = default SQL SECURITY DEFINER AS SELECT 1 AS definer"},
        {"CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR DEPENDS ON x.as, x.to APPEND TO "
         "db.tgt AS WITH 1 AS a SELECT a",
         "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR DEPENDS ON x.as, x.to APPEND TO "
         "db.tgt EMPTY AS WITH 1 AS a SELECT a"},
        {"CREATE MATERIALIZED VIEW db.r ON CLUSTER c REFRESH EVERY 1 HOUR TO db.tgt AS (SELECT 1)",
         "CREATE MATERIALIZED VIEW db.r ON CLUSTER c REFRESH EVERY 1 HOUR TO db.tgt EMPTY AS "
         "(SELECT 1)"},
        // Not refreshable: REFRESH anywhere but after the name is a name.
        {"CREATE MATERIALIZED VIEW db.mv (`refresh` Int32) ENGINE = MergeTree ORDER BY refresh "
         "SETTINGS index_granularity = 8192 AS SELECT 1 AS refresh",
         "CREATE MATERIALIZED VIEW db.mv (`refresh` Int32) ENGINE = MergeTree ORDER BY refresh "
         "SETTINGS index_granularity = 8192 AS SELECT 1 AS refresh"},
        {"CREATE MATERIALIZED VIEW db.mv TO db.refresh AS SELECT 1",
         "CREATE MATERIALIZED VIEW db.mv TO db.refresh AS SELECT 1"},
        {"CREATE MATERIALIZED VIEW db.refresh (`refresh` Int32 DEFAULT CAST(1 AS Int32)) ENGINE = "
         "Memory AS SELECT 'REFRESH' AS refresh",
         "CREATE MATERIALIZED VIEW db.refresh (`refresh` Int32 DEFAULT CAST(1 AS Int32)) ENGINE = "
         "Memory AS SELECT 'REFRESH' AS refresh"},
    };
    for (const auto& [create, expected] : cases) EXPECT_EQ(created_empty(create), expected);
    // No query where the server puts one: no guess. A dependency named `as` before the columns.
    EXPECT_EQ(
        created_empty("CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR DEPENDS ON db.as\n"
                      "(\n    `a` Int32\n)\nENGINE = MergeTree\nORDER BY a\nAS SELECT 1 AS a"),
        "CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR DEPENDS ON db.as\n"
        "(\n    `a` Int32\n)\nENGINE = MergeTree\nORDER BY a\nEMPTY AS SELECT 1 AS a");
    EXPECT_EQ(created_empty("CREATE MATERIALIZED VIEW db.r REFRESH EVERY 1 HOUR ENGINE = Memory "
                            "ORDER BY as"),
              std::nullopt);
}

// A flush moves a Buffer's rows into its destination only when that is a table of this backup
// keeping rows; the server drops them into a missing or Null table, and they wait again in a
// Buffer or a Distributed table.
TEST(ClickHouseDatabaseDefinition, ABufferFlushesOnlyIntoATableOfThisBackupKeepingRows) {
    const std::vector<ListedTable> listed = {
        {"mt", "MergeTree", "MergeTree ORDER BY a", true, ""},
        {"mem", "Memory", "Memory", false, ""},
        {"nul", "Null", "Null", false, ""},
        {"b1", "Buffer", "Buffer(db, mt, 1, 10, 100, 1, 2, 3, 4)", false, ""},
        {"dist", "Distributed", "Distributed(c, db, mt)", false, ""},
    };
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Buffer(db, mt, 1, 10, 100, 1, 2, 3, 4)", true},
        {"Buffer('db', `mem`, 1, 10, 100, 1, 2, 3, 4)", true},
        {"Buffer(db, later, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer(db, nul, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer(db, b1, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer(db, dist, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer(other, mt, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer(currentDatabase(), mt, 1, 10, 100, 1, 2, 3, 4)", false},
        {"Buffer('d\\'b', mt, 1, 10, 100, 1, 2, 3, 4)", false},
    };
    for (const auto& [engine_full, flushes] : cases)
        EXPECT_EQ(buffer_flushes_into_this_backup(engine_full, "db", listed), flushes)
            << engine_full;
    EXPECT_TRUE(buffer_flushes_into_this_backup("Buffer('d\\'b', mt, 1, 10, 100, 1, 2, 3, 4)",
                                                "d'b", listed));
}

}  // namespace
}  // namespace velmo::db::clickhouse
