/*
 * Checks what the driver reports about the structure of a SQLite file: table and view names,
 * relations with their keys, sizes and row counts. The fixture tests write the schema with
 * setup_sql and then open a driver on it. The last test needs no file: it calls row_estimates
 * directly on an in-memory connection.
 */
#include "db/sqlite/catalogue.h"

#include <gtest/gtest.h>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using testing::SqliteTestFile;

class SqliteCatalogueTest : public SqliteTestFile {};

TEST_F(SqliteCatalogueTest, NameListsLeaveOutInternalAndShadowTables) {
    // AUTOINCREMENT makes SQLite add sqlite_sequence, ANALYZE adds sqlite_stat1, and the fts5
    // table brings its own shadow tables; none of them may be listed. sqliteX is an ordinary
    // table: a LIKE pattern 'sqlite_%' without an escape would drop it too, since the underscore
    // matches any character.
    setup_sql(
        "CREATE TABLE seq(id INTEGER PRIMARY KEY AUTOINCREMENT);"
        "CREATE VIRTUAL TABLE docs USING fts5(body);"
        "CREATE TABLE sqliteX(a);"
        "CREATE VIEW v AS SELECT 1; ANALYZE;");
    auto driver = open_driver();
    auto tables = driver->list_tables("main");
    ASSERT_TRUE(tables) << tables.error().display();
    EXPECT_EQ(*tables, (std::vector<std::string>{"docs", "seq", "sqliteX"}));
    auto views = driver->list_views("main");
    ASSERT_TRUE(views);
    EXPECT_EQ(*views, (std::vector<std::string>{"v"}));

    // Attaching a database on the driver's connection does not add it to the schema list.
    ASSERT_TRUE(driver->execute(std::nullopt, "ATTACH DATABASE ':memory:' AS other", 0));
    EXPECT_EQ(driver->list_schemas().value(), (std::vector<std::string>{"main"}));
}

TEST_F(SqliteCatalogueTest, RelationsResolveReferencedNamesAndImpliedKeys) {
    // SQLite accepts a foreign key to a table that does not exist, so ghost can be declared here.
    // Parent is written with a capital to show that the key is reported under the table's own
    // spelling.
    setup_sql(
        "CREATE TABLE parent(id INTEGER, k TEXT, PRIMARY KEY(id));"
        "CREATE TABLE pair(a INT, b INT, PRIMARY KEY(a, b));"
        "CREATE TABLE child(p INT REFERENCES Parent, q INT REFERENCES pair, "
        " g INT REFERENCES ghost(x));"
        "CREATE VIEW kids AS SELECT p FROM child");
    auto driver = open_driver();
    auto relations = driver->list_relations("main");
    ASSERT_TRUE(relations) << relations.error().display();
    std::vector<std::string> names;
    for (const auto& r : relations->relations) names.push_back(r.name);
    // Tables and views come in one list sorted by name. The indexes below rely on it: 0 is child,
    // 1 kids, 2 pair, 3 parent.
    EXPECT_EQ(names, (std::vector<std::string>{"child", "kids", "pair", "parent"}));
    EXPECT_TRUE(relations->relations[1].is_view);
    // An INTEGER primary key is the rowid itself and has no separate index, yet the column must
    // count as indexed.
    EXPECT_TRUE(relations->relations[3].columns[0].indexed);
    EXPECT_TRUE(relations->relations[3].columns[0].is_primary_key);
    EXPECT_FALSE(relations->relations[3].columns[1].is_primary_key);
    EXPECT_TRUE(relations->relations[2].columns[0].is_primary_key);
    EXPECT_TRUE(relations->relations[2].columns[1].is_primary_key);
    EXPECT_FALSE(relations->relations[0].columns[0].is_primary_key);

    ASSERT_EQ(relations->foreign_keys.size(), 3u);
    // The order of the keys is not fixed by this test, so each one is recognised by its own
    // column. A reference without a column means the parent's primary key: id for parent, while
    // pair has two key columns and so no single one to name.
    for (const auto& [table, key] : relations->foreign_keys) {
        EXPECT_EQ(table, "child");
        if (key.columns[0] == "p") {
            EXPECT_EQ(key.referenced_table, "parent");
            EXPECT_EQ(key.referenced_columns, (std::vector<std::string>{"id"}));
        } else if (key.columns[0] == "q") {
            EXPECT_EQ(key.referenced_table, "pair");
            EXPECT_EQ(key.referenced_columns, (std::vector<std::string>{""}));
        } else {
            EXPECT_EQ(key.referenced_table, "ghost");
            EXPECT_EQ(key.referenced_columns, (std::vector<std::string>{"x"}));
        }
    }
}

// Dropping t leaves the view behind, and its columns can no longer be worked out. The whole list
// then fails with SQLite's message instead of leaving the view out.
TEST_F(SqliteCatalogueTest, BrokenViewFailsTheRelationList) {
    setup_sql("CREATE TABLE t(a); CREATE VIEW v AS SELECT a FROM t; DROP TABLE t");
    auto driver = open_driver();
    auto relations = driver->list_relations("main");
    ASSERT_FALSE(relations);
    EXPECT_EQ(relations.error().display(), "SQLite error: no such table: main.t");
}

TEST_F(SqliteCatalogueTest, SizesAndRowCounts) {
    setup_sql(
        "CREATE TABLE small(a INTEGER PRIMARY KEY, b TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)"
        " INSERT INTO small SELECT i, 'row' FROM n;"
        "CREATE TABLE indexed(a TEXT); CREATE INDEX indexed_a ON indexed(a);"
        "INSERT INTO indexed VALUES ('x')");
    auto driver = open_driver();
    auto info = driver->table_info("main", "small");
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->table_size.has_value());
    // The INTEGER PRIMARY KEY of small is its rowid, so there is no index to take up space, and
    // the total equals the table alone.
    EXPECT_EQ(info->index_size, 0u);
    EXPECT_EQ(info->total_size, info->table_size);
    EXPECT_EQ(info->row_estimate, 300u);
    EXPECT_EQ(info->comment, std::nullopt);

    auto with_index = driver->table_info("main", "indexed");
    ASSERT_TRUE(with_index);
    EXPECT_GT(with_index->index_size.value_or(0), 0u);
    EXPECT_EQ(with_index->total_size, *with_index->table_size + *with_index->index_size);

    // An unknown table is not an error here: the call succeeds with a TableInfo in which nothing
    // is filled in.
    auto missing = driver->table_info("main", "nope");
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, (driver::TableInfo{}));

    // After ANALYZE the statistics answer without counting.
    setup_sql("ANALYZE; UPDATE sqlite_stat1 SET stat = '12345 1' WHERE tbl = 'indexed'");
    // The table indexed holds a single row, so 12345 can only come from the edited statistics
    // text, whose first number is the row count.
    auto driver2 = open_driver();
    EXPECT_EQ(driver2->table_info("main", "indexed")->row_estimate, 12345u);

    auto sizes = driver2->table_sizes("main");
    ASSERT_TRUE(sizes) << sizes.error().display();
    ASSERT_EQ(sizes->size(), 2u);
    EXPECT_EQ((*sizes)[0].table, "indexed");
    EXPECT_EQ((*sizes)[0].row_estimate, 12345u);
    EXPECT_EQ((*sizes)[1].table, "small");
    EXPECT_EQ((*sizes)[1].row_estimate, 300u);
    EXPECT_TRUE((*sizes)[1].table_size.has_value());
}

TEST(SqliteRowEstimates, StatisticsTextRules) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_TRUE(row_estimates(db, "\"main\"").empty());  // never analysed
    // Names starting with sqlite_ are reserved, so ANALYZE has to create the statistics table
    // before its rows can be replaced. Of the entries only those of t are usable: 'x' is no
    // number, twenty nines do not fit in 64 bits, and NULL holds nothing. Such tables are left out
    // of the map, not reported as 0. For t, 25 is taken over 10, and the plus sign is accepted.
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE t(a); CREATE INDEX ta ON t(a); ANALYZE; "
                           "DELETE FROM sqlite_stat1; INSERT INTO sqlite_stat1 VALUES "
                           "('t', NULL, '10 1'), ('t', 'ta', '+25 3'), ('u', NULL, 'x'), "
                           "('w', NULL, '99999999999999999999'), ('z', NULL, NULL)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const auto estimates = row_estimates(db, "\"main\"");
    sqlite3_close(db);
    EXPECT_EQ(estimates, (std::map<std::string, std::uint64_t>{{"t", 25}}));
}

}  // namespace
}  // namespace velmo::db::sqlite
