/*
 * Checks how the SQLite driver describes tables, views, indexes, triggers and column defaults. Two
 * plain tests hand stored SQL text straight to `unquote_default` and `trigger_timing_event`. The
 * fixture tests run their DDL through `setup_sql` first, then open a driver and compare what
 * `read_table_columns` and `describe_table` report. One of them also runs an insert, so that a
 * reported rule is held against SQLite's own behaviour.
 */
#include "db/sqlite/table_description.h"

#include <gtest/gtest.h>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using driver::ColumnDescription;
using driver::ColumnReference;
using driver::IndexColumnInfo;
using testing::SqliteTestFile;

// Quotes go only when the whole text is one literal. `'a' || 'b'` also begins and ends with a
// quote but is an expression, so it stays whole, and a lone `'` is too short to be a literal. The
// stored `''` becomes an empty value, while the word NULL stays as text.
TEST(SqliteDefaultText, LiteralsLoseTheirQuotesAndTheRestStays) {
    struct Case {
        const char* stored;
        const char* value;
    };
    const Case cases[] = {
        {"'it''s'", "it's"}, {"'a' || 'b'", "'a' || 'b'"},
        {"0", "0"},          {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"NULL", "NULL"},    {"''", ""},
        {"'", "'"},          {"x'00'", "x'00'"},
    };
    for (const Case& c : cases) EXPECT_EQ(unquote_default(c.stored), c.value) << c.stored;
}

TEST(SqliteTriggerWords, TimingAndEvent) {
    struct Case {
        const char* sql;
        const char* timing;
        const char* event;
    };
    // The event is the keyword after the timing, not the first event word in the text: the trigger
    // named delete_log is an INSERT trigger. A missing timing gives an empty string, `UPDATE OF a`
    // gives UPDATE without its column list, and lower-case SQL gives upper-case words.
    const Case cases[] = {
        {"CREATE TRIGGER tr INSTEAD OF INSERT ON v BEGIN SELECT 1; END", "INSTEAD OF", "INSERT"},
        {"CREATE TRIGGER tr UPDATE OF a ON t BEGIN SELECT 1; END", "", "UPDATE"},
        {"CREATE TRIGGER delete_log AFTER INSERT ON t BEGIN SELECT 1; END", "AFTER", "INSERT"},
        {"create trigger t1 before delete on t begin select 1; end", "BEFORE", "DELETE"},
    };
    for (const Case& c : cases) {
        const auto [timing, event] = trigger_timing_event(c.sql);
        EXPECT_EQ(timing, c.timing) << c.sql;
        EXPECT_EQ(event, c.event) << c.sql;
    }
}

class SqliteDescriptionTest : public SqliteTestFile {};

// `first_extra` and `first_nullable` describe the first column of the table, which need not be the
// first of the key: with `PRIMARY KEY(b, a)` they speak of `a`, while `primary_key` starts with
// `b`.
struct KeyCase {
    const char* create;
    std::vector<std::string> primary_key;
    const char* first_extra;
    bool first_nullable;
};

TEST_F(SqliteDescriptionTest, PrimaryKeyAndAutoIncrementColumn) {
    // Only the exact type INTEGER, in any case, makes a key an alias of the rowid that SQLite
    // fills in. With `int` it is an ordinary key, and SQLite lets such a key hold NULL in a rowid
    // table, hence nullable. WITHOUT ROWID forbids NULL in the key.
    const KeyCase cases[] = {
        {"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT NOT NULL)",
         {"id"},
         "auto_increment",
         false},
        {"CREATE TABLE t(id int PRIMARY KEY, name TEXT)", {"id"}, "", true},
        {"CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(b, a))", {"b", "a"}, "", true},
        // Without a rowid an INTEGER key is an ordinary key: SQLite never fills it in.
        {"CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT) WITHOUT ROWID", {"id"}, "", false},
        {"CREATE TABLE t(id integer primary key autoincrement, name TEXT)",
         {"id"},
         "auto_increment",
         false},
    };
    for (const KeyCase& c : cases) {
        // Each case reuses the name `t`, so the table of the case before has to go first; IF
        // EXISTS covers the first round.
        setup_sql(std::string("DROP TABLE IF EXISTS t;") + c.create);
        auto driver = open_driver();
        auto columns = driver->read_table_columns("t");
        ASSERT_TRUE(columns) << columns.error().display();
        EXPECT_EQ(columns->primary_key, c.primary_key) << c.create;
        EXPECT_EQ(columns->columns[0].extra, c.first_extra) << c.create;
        EXPECT_EQ(columns->columns[0].nullable, c.first_nullable) << c.create;
    }
}

TEST_F(SqliteDescriptionTest, WithoutRowidIntegerKeyMustBeGivenByTheInsert) {
    setup_sql("CREATE TABLE w(id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID");
    auto driver = open_driver();
    // What the description promises holds: no value for id is refused.
    auto insert = driver->execute(std::nullopt, "INSERT INTO w(v) VALUES ('x')", 0);
    ASSERT_FALSE(insert);
    EXPECT_EQ(insert.error().display(), "SQLite error: NOT NULL constraint failed: w.id");
}

TEST_F(SqliteDescriptionTest, ColumnDetails) {
    // `p(x, y)` has no unique index, which SQLite accepts when the tables are created; it would
    // matter only once rows were written, and none are.
    setup_sql(
        "CREATE TABLE p(x, y, id INTEGER PRIMARY KEY);"
        "CREATE TABLE c(name VARCHAR (20) DEFAULT 'it''s', a INT, b INT, r INT REFERENCES p,"
        " expr TEXT DEFAULT ('a' || 'b'), z DEFAULT NULL,"
        " v INT GENERATED ALWAYS AS (a + 1) VIRTUAL, s INT GENERATED ALWAYS AS (a * 2) STORED,"
        " FOREIGN KEY(a, b) REFERENCES p(x, y) ON DELETE CASCADE)");
    auto driver = open_driver();
    auto columns = driver->read_table_columns("c");
    ASSERT_TRUE(columns) << columns.error().display();
    ASSERT_EQ(columns->columns.size(), 8u);
    const auto& c = columns->columns;
    // `data_type` is the bare name in lower case, without the length; `column_type` keeps the
    // declaration as written, space included.
    EXPECT_EQ(c[0].data_type, "varchar");
    EXPECT_EQ(c[0].column_type, "VARCHAR (20)");
    EXPECT_EQ(c[0].default_value, "it's");
    EXPECT_EQ(c[0].comment, "");
    EXPECT_EQ(c[1].foreign_key, (ColumnReference{"", "main", "p", "x"}));
    EXPECT_EQ(c[2].foreign_key, (ColumnReference{"", "main", "p", "y"}));
    // `REFERENCES p` names no column, so the referenced column stays empty and is not filled in
    // with p's key `id`.
    EXPECT_EQ(c[3].foreign_key, (ColumnReference{"", "main", "p", ""}));
    // The parentheses around a default expression are not part of the reported text.
    EXPECT_EQ(c[4].default_value, "'a' || 'b'");
    // An explicit DEFAULT NULL is told as the text NULL, which keeps it apart from a column with
    // no default at all, such as `a` below.
    EXPECT_EQ(c[5].default_value, "NULL");
    EXPECT_EQ(c[1].default_value, std::nullopt);
    EXPECT_EQ(c[6].extra, "VIRTUAL GENERATED");
    EXPECT_EQ(c[7].extra, "STORED GENERATED");
    // SQLite computes them and refuses a given value: never edited, never copied.
    EXPECT_EQ(columns->read_only_columns, (std::vector<std::string>{"v", "s"}));
    EXPECT_EQ(columns->generated_columns, (std::vector<std::string>{"v", "s"}));

    auto description = driver->describe_table("main", "c");
    ASSERT_TRUE(description);
    ASSERT_EQ(description->foreign_keys.size(), 2u);
    // The composite key is picked by its two columns, so the test holds whichever order the two
    // foreign keys are listed in.
    const auto& composite = description->foreign_keys[1].columns.size() == 2
                                ? description->foreign_keys[1]
                                : description->foreign_keys[0];
    EXPECT_EQ(composite.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(composite.referenced_columns, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(composite.on_delete, "CASCADE");
    // The table has no ON UPDATE clause; SQLite's default action is reported in its place.
    EXPECT_EQ(composite.on_update, "NO ACTION");
}

TEST_F(SqliteDescriptionTest, IndexesTriggersAndDefinition) {
    setup_sql(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INT);"
        "CREATE INDEX idx_lower ON t(lower(name), n DESC);"
        "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN SELECT 1; END;"
        "CREATE TABLE k(id int PRIMARY KEY)");
    auto driver = open_driver();
    auto description = driver->describe_table("main", "t");
    ASSERT_TRUE(description) << description.error().display();
    const auto& indexes = description->indexes;
    // The three are the key, the index SQLite makes for UNIQUE, and idx_lower. A rowid key has no
    // index of its own in SQLite, so the entry named PRIMARY stands for the rowid itself.
    ASSERT_EQ(indexes.size(), 3u);
    EXPECT_EQ(indexes[0].name, "PRIMARY");
    EXPECT_TRUE(indexes[0].primary);
    EXPECT_TRUE(indexes[0].unique);
    EXPECT_EQ(indexes[0].columns,
              (std::vector<IndexColumnInfo>{{"id", std::nullopt, std::nullopt, false}}));
    const auto expression = std::find_if(indexes.begin(), indexes.end(),
                                         [](const auto& i) { return i.name == "idx_lower"; });
    ASSERT_NE(expression, indexes.end());
    // An indexed expression has no column name and shows a placeholder instead. The last field is
    // true for a descending column, here `n DESC`.
    EXPECT_EQ(expression->columns,
              (std::vector<IndexColumnInfo>{{std::nullopt, "<expression>", std::nullopt, false},
                                            {"n", std::nullopt, std::nullopt, true}}));
    ASSERT_EQ(description->triggers.size(), 1u);
    EXPECT_EQ(description->triggers[0].timing, "AFTER");
    EXPECT_EQ(description->triggers[0].events, "UPDATE");
    // Table, index and trigger follow in that order, each closed with a semicolon. The index
    // behind UNIQUE does not appear, since SQLite stores no SQL for it.
    EXPECT_EQ(description->ddl,
              "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, n INT);\n"
              "CREATE INDEX idx_lower ON t(lower(name), n DESC);\n"
              "CREATE TRIGGER tr AFTER UPDATE ON t BEGIN SELECT 1; END;");

    // An `int` key is not the rowid, so SQLite builds a real index for it. That index is reported
    // under its own name and marked primary, with no second PRIMARY entry beside it.
    auto own_index = driver->describe_table("main", "k");
    ASSERT_TRUE(own_index);
    ASSERT_EQ(own_index->indexes.size(), 1u);
    EXPECT_TRUE(own_index->indexes[0].primary);
    EXPECT_NE(own_index->indexes[0].name, "PRIMARY");
}

TEST_F(SqliteDescriptionTest, ViewAndMissingTable) {
    setup_sql("CREATE TABLE t(a INT); CREATE VIEW v AS SELECT a, a + 1 AS b FROM t");
    auto driver = open_driver();
    auto view = driver->describe_table("main", "v");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->columns.columns.size(), 2u);
    EXPECT_TRUE(view->indexes.empty());
    EXPECT_TRUE(view->foreign_keys.empty());
    // The closing semicolon is added to the view's text too, though the statement in the setup had
    // none.
    EXPECT_EQ(view->ddl, "CREATE VIEW v AS SELECT a, a + 1 AS b FROM t;");

    // An unknown name is an error, not a description with no columns.
    auto missing = driver->describe_table("main", "nope");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: Table 'nope' does not exist");
}

}  // namespace
}  // namespace velmo::db::sqlite
