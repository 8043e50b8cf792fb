/*
 * Sets up small SQLite databases and compares the DDL read back from them with exact statement
 * lists. FTS5 classification is tested on bare SQL text, without a database. The other tests write
 * a schema with setup_sql and read it through a raw connection; the empty-database test also asks
 * the driver, and the FTS5 test goes on to render the result as a script.
 */
#include "db/sqlite/database_ddl.h"

#include <gtest/gtest.h>

#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"

namespace velmo::db::sqlite {
namespace {

using testing::SqliteTestFile;

TEST(SqliteFts5Kind, ContentOptionDecides) {
    struct Case {
        const char* sql;
        Fts5Kind kind;
    };
    // Keyword case, spaces around the equals sign and the quote style must not change the answer.
    // A table merely named content is not FTS5, and U+3000 between CREATE and VIRTUAL must still
    // count as a separator.
    const Case cases[] = {
        {"CREATE VIRTUAL TABLE f USING fts5(a, content='')", Fts5Kind::Contentless},
        {"create virtual table f using FTS5 (a, CONTENT = '' )", Fts5Kind::Contentless},
        {"CREATE VIRTUAL TABLE f USING fts5(a, content=\"\")", Fts5Kind::Contentless},
        {"CREATE VIRTUAL TABLE f USING fts5(a, content='docs')", Fts5Kind::ExternalContent},
        {"CREATE VIRTUAL TABLE f USING fts5(a)", Fts5Kind::OwnContent},
        {"CREATE VIRTUAL TABLE r USING rtree(id, x0, x1)", Fts5Kind::NotFts5},
        {"CREATE TABLE content(a)", Fts5Kind::NotFts5},
        {"CREATE\u3000VIRTUAL TABLE f USING fts5(a, content='')", Fts5Kind::Contentless},
    };
    for (const Case& c : cases) EXPECT_EQ(classify_fts5(c.sql), c.kind) << c.sql;
}

class SqliteDatabaseDdlTest : public SqliteTestFile {
  protected:
    // Reads over its own connection, which is closed before the result is checked. A failed read
    // is reported and yields an empty SchemaDdl, so the caller's size assertions fail instead of
    // an error being dereferenced.
    SchemaDdl read() {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        auto ddl = read_schema_ddl(db, "main");
        sqlite3_close(db);
        EXPECT_TRUE(ddl) << ddl.error().display();
        return ddl ? *ddl : SchemaDdl{};
    }
};

TEST_F(SqliteDatabaseDdlTest, EmptyDatabase) {
    const SchemaDdl ddl = read();
    // Even with no tables there is one schema statement; the other three lists are empty.
    EXPECT_EQ(ddl, (SchemaDdl{{"PRAGMA foreign_keys = OFF"}, {}, {}, {}}));
    auto driver = open_driver();
    const driver::DatabaseDdl record = driver->database_ddl("main").value();
    EXPECT_EQ(record.schema_statements, std::vector<std::string>{"PRAGMA foreign_keys = OFF"});
    EXPECT_TRUE(record.tables.empty() && record.views.empty() && record.notes.empty());
}

TEST_F(SqliteDatabaseDdlTest, TablesWithIndexesTriggersCountersAndGeneratedColumns) {
    // The apostrophe in the table name tells the two quoting rules apart: it stays single inside a
    // double-quoted identifier and is doubled inside a string literal.
    setup_sql(
        "CREATE TABLE \"o'k\"(id INTEGER PRIMARY KEY AUTOINCREMENT, a TEXT UNIQUE,"
        " g INT GENERATED ALWAYS AS (id + 1) VIRTUAL, s INT GENERATED ALWAYS AS (id * 2) STORED);"
        "CREATE INDEX o_a ON \"o'k\"(a);"
        "CREATE TRIGGER o_t AFTER INSERT ON \"o'k\" BEGIN SELECT 1; END;"
        "INSERT INTO \"o'k\"(id, a) VALUES (42, 'x');"
        "CREATE VIEW v AS SELECT id FROM \"o'k\";"
        "CREATE TRIGGER v_i INSTEAD OF INSERT ON v BEGIN SELECT 1; END;"
        "ANALYZE");
    const SchemaDdl ddl = read();
    // AUTOINCREMENT creates sqlite_sequence and ANALYZE creates sqlite_stat1, so a count of one
    // shows that both are left out.
    ASSERT_EQ(ddl.tables.size(), 1u);
    const TableDdl& t = ddl.tables[0];
    EXPECT_EQ(t.name, "o'k");
    EXPECT_EQ(t.drop_statement, "DROP TABLE IF EXISTS \"o'k\"");
    // The UNIQUE column has an automatic index without SQL text of its own, which is why only
    // CREATE TABLE and o_a are expected.
    ASSERT_EQ(t.create_statements.size(), 2u);
    EXPECT_EQ(t.create_statements[1], "CREATE INDEX o_a ON \"o'k\"(a)");
    EXPECT_EQ(t.trigger_statements,
              (std::vector<std::string>{
                  "CREATE TRIGGER o_t AFTER INSERT ON \"o'k\" BEGIN SELECT 1; END"}));
    EXPECT_EQ(t.generated_columns, (std::vector<std::string>{"g", "s"}));
    // Inserting id 42 sets the counter to 42. The DELETE must come first: sqlite_sequence has no
    // unique key, so an INSERT alone could leave a second row for the table.
    EXPECT_EQ(
        t.after_rows_statements,
        (std::vector<std::string>{"DELETE FROM sqlite_sequence WHERE name = 'o''k'",
                                  "INSERT INTO sqlite_sequence (name, seq) VALUES ('o''k', 42)"}));
    ASSERT_EQ(ddl.views.size(), 1u);
    EXPECT_EQ(ddl.views[0].drop_statement, "DROP VIEW IF EXISTS \"v\"");
    // A view's triggers follow it in create_statements, unlike a table's, which have a list of
    // their own.
    EXPECT_EQ(ddl.views[0].create_statements,
              (std::vector<std::string>{
                  "CREATE VIEW v AS SELECT id FROM \"o'k\"",
                  "CREATE TRIGGER v_i INSTEAD OF INSERT ON v BEGIN SELECT 1; END"}));
}

TEST_F(SqliteDatabaseDdlTest, Fts5TablesAndTheirShadowTables) {
    setup_sql(
        "CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT);"
        "CREATE VIRTUAL TABLE own USING fts5(body);"
        "CREATE VIRTUAL TABLE ext USING fts5(body, content='docs', content_rowid='id');"
        "CREATE VIRTUAL TABLE \"no\nthing\" USING fts5(body, content='');");
    const SchemaDdl ddl = read();
    std::vector<std::string> names;
    for (const TableDdl& t : ddl.tables) names.push_back(t.name);
    // Shadow tables such as own_data are absent, since creating the virtual table makes them
    // again.
    EXPECT_EQ(names, (std::vector<std::string>{"docs", "own", "ext"}));
    EXPECT_TRUE(ddl.tables[1].after_rows_statements.empty());
    // An external-content index is filled from docs by the rebuild command, which must therefore
    // run after the rows are in place.
    EXPECT_EQ(ddl.tables[2].after_rows_statements,
              (std::vector<std::string>{"INSERT INTO \"ext\" (\"ext\") VALUES ('rebuild')"}));
    EXPECT_EQ(ddl.notes, (std::vector<std::string>{
                             "Contentless FTS5 table \"no\nthing\" is not included: its data "
                             "cannot be read back"}));
    // The note's line break stays inside the comment of the script.
    const std::string script = schema_ddl_script(ddl);
    EXPECT_NE(script.find("-- Contentless FTS5 table \"no\n-- | thing\""), std::string::npos)
        << script;
}

}  // namespace
}  // namespace velmo::db::sqlite
