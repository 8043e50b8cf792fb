/*
 * Checks the SQL that the driver generates for copying a table: the new table's definition, its
 * renamed indexes and, on request, the statement that copies the rows. Each test fills a fresh
 * file through setup_sql, then asks a driver connection for the statements and compares their
 * text. Getting the statements does not run them; the foreign key test executes them itself to
 * show that SQLite accepts them.
 */
#include "db/sqlite/table_copy.h"

#include <gtest/gtest.h>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using testing::SqliteTestFile;

class SqliteTableCopyTest : public SqliteTestFile {
  protected:
    // Returns only the SQL text, in execution order: table first, then indexes or the row copy. A
    // refusal records a test failure and yields an empty list, so callers assert the size before
    // indexing.
    std::vector<std::string> texts(const std::string& source, const std::string& target,
                                   bool rows) {
        auto driver = open_driver();
        auto statements = driver->copy_table_statements("main", source, target, rows);
        EXPECT_TRUE(statements) << statements.error().display();
        std::vector<std::string> out;
        if (statements)
            for (const auto& s : *statements) out.push_back(s.sql);
        return out;
    }
};

TEST_F(SqliteTableCopyTest, IndexNamesFollowTheNewTable) {
    // The UNIQUE column also gets an automatic index in SQLite, which the copied table definition
    // recreates by itself.
    setup_sql(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT UNIQUE, x INT);"
        "CREATE INDEX idx_t_name ON t(name); CREATE INDEX t_idx ON t(x);"
        "CREATE INDEX name_index ON t(name, x); CREATE INDEX tname_idx ON t(x DESC);"
        "CREATE TABLE other(a); CREATE INDEX IDX_T_COPY_X ON other(a);"
        "CREATE TRIGGER t_tr AFTER INSERT ON t BEGIN SELECT 1; END;");
    const auto statements = texts("t", "t_copy", false);
    // One table plus four explicit indexes; the trigger is not carried over.
    ASSERT_EQ(statements.size(), 5u);
    EXPECT_EQ(statements[0],
              "CREATE TABLE \"t_copy\"(id INTEGER PRIMARY KEY, name TEXT UNIQUE, x INT)");
    // The table name is replaced where it stands as a whole part between underscores: idx_t_name
    // becomes idx_t_copy_name.
    EXPECT_EQ(statements[1], "CREATE INDEX \"idx_t_copy_name\" ON \"t_copy\"(name)");
    EXPECT_EQ(statements[2], "CREATE INDEX \"t_copy_idx\" ON \"t_copy\"(x)");
    // Without such a part the new table name goes in front; the leading t of tname_idx does not
    // count.
    EXPECT_EQ(statements[3], "CREATE INDEX \"t_copy_name_index\" ON \"t_copy\"(name, x)");
    EXPECT_EQ(statements[4], "CREATE INDEX \"t_copy_tname_idx\" ON \"t_copy\"(x DESC)");
}

TEST_F(SqliteTableCopyTest, TakenIndexNamesGetANumber) {
    // SQLite ignores ASCII case in index names, so IDX_T_COPY_NAME blocks the plain name and the
    // existing _2 pushes the result to _3.
    setup_sql(
        "CREATE TABLE t(name TEXT); CREATE INDEX idx_t_name ON t(name);"
        "CREATE TABLE o(a); CREATE INDEX IDX_T_COPY_NAME ON o(a);"
        "CREATE INDEX idx_t_copy_name_2 ON o(a)");
    const auto statements = texts("t", "t_copy", false);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[1], "CREATE INDEX \"idx_t_copy_name_3\" ON \"t_copy\"(name)");
}

TEST_F(SqliteTableCopyTest, ForeignKeysAreDroppedAndRowsCopyOrdinaryColumns) {
    setup_sql(
        "CREATE TABLE p(id INTEGER PRIMARY KEY);"
        "CREATE TABLE c(a INT, b INTEGER CONSTRAINT fk_b REFERENCES p(id) DEFERRABLE INITIALLY "
        "DEFERRED, g INT GENERATED ALWAYS AS (a + 1), FOREIGN KEY(a) REFERENCES p(id) ON DELETE "
        "CASCADE)");
    // The leading space must survive into the quoted name.
    const auto statements = texts("c", " c2", true);
    ASSERT_EQ(statements.size(), 2u);
    EXPECT_EQ(statements[0].find("REFERENCES"), std::string::npos) << statements[0];
    EXPECT_EQ(statements[0].find("FOREIGN"), std::string::npos) << statements[0];
    EXPECT_TRUE(statements[0].starts_with("CREATE TABLE \" c2\"")) << statements[0];
    // The generated column g is left out, since SQLite rejects inserts into it.
    EXPECT_EQ(
        statements[1],
        "INSERT INTO \"main\".\" c2\" (\"a\", \"b\") SELECT \"a\", \"b\" FROM \"main\".\"c\"");

    // The statements run as given.
    setup_sql("INSERT INTO p VALUES (1); INSERT INTO c(a, b) VALUES (1, 1)");
    auto driver = open_driver();
    for (const std::string& sql : texts("c", " c2", true)) {
        auto ran = driver->execute(std::nullopt, sql, 0);
        ASSERT_TRUE(ran) << sql << ": " << ran.error().display();
    }
    // The copy computes g itself: a = 1 gives 1 + 1 = 2.
    EXPECT_EQ(scalar_text(*driver, "SELECT g FROM \" c2\""), "2");
}

TEST_F(SqliteTableCopyTest, Refusals) {
    setup_sql("CREATE TABLE t(a); CREATE VIEW v AS SELECT 1 AS x");
    auto driver = open_driver();
    struct Case {
        const char* source;
        const char* target;
        const char* message;
    };
    // A blank target is refused, the source name must match in case, and a view does not count as
    // a table.
    const Case cases[] = {
        {"t", "   ", "Invalid data format: New table name cannot be empty"},
        {"T", "t2", "Query failed: Table T does not exist"},
        {"v", "v2", "Query failed: Table v does not exist"},
        {"missing", "m2", "Query failed: Table missing does not exist"},
    };
    for (const Case& c : cases) {
        auto statements = driver->copy_table_statements("main", c.source, c.target, true);
        ASSERT_FALSE(statements) << c.source;
        EXPECT_EQ(statements.error().display(), c.message);
    }
}

}  // namespace
}  // namespace velmo::db::sqlite
