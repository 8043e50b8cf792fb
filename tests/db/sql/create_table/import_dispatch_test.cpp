/*
 * Checks the entry point that turns an import's column mapping and key list into CREATE TABLE
 * statements for the dialect picked by number. Bad mappings must give the same refusal whichever
 * dialect is asked. Good ones are compared as text, and the SQLite statement is also run on an
 * in-memory database to show that its constraints hold. A recurring rule is that key columns lose
 * their nullability, even when the mapping marks them nullable.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "db/sql/create_table/dispatch/create_table_statements.h"

namespace velmo::db::sql::create_table_form {
namespace {

using T = ImportTypeClass;

TEST(ImportTableStatements, RefusesBadMappings) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<ImportColumn> columns;
        std::vector<std::string> key;
        std::string message;
    };
    // Column names are compared without regard to case, so "Id" and "id" collide, but a key name
    // must match exactly, so "ID" does not find "id". Columns are checked in order: the blank
    // second name is reported before the third, "A", is seen to repeat "a".
    const Case cases[] = {
        {"blank table", " \t", {{"a", "INT", true}}, {}, "Table name cannot be empty"},
        {"no columns", "t", {}, {}, "New table requires at least one column"},
        {"duplicate in another case",
         "t",
         {{"Id", "INT", true}, {"id", "INT", true}},
         {},
         "Duplicate column name: id"},
        {"blank name before a later duplicate",
         "t",
         {{"a", "INT", true}, {"  ", "INT", true}, {"A", "INT", true}},
         {},
         "Column name cannot be empty"},
        {"key name compared exactly",
         "t",
         {{"id", "INT", true}},
         {"ID"},
         "Primary key column not found: ID"},
        {"key repeated",
         "t",
         {{"a", "INT", true}, {"b", "INT", true}},
         {"a", "b", "a"},
         "Primary key column repeated: a"},
    };
    for (const auto& c : cases) {
        // Running the rows through three dialects pins that these checks do not depend on the
        // builder behind them.
        for (std::uint8_t dialect : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{4}}) {
            auto built = import_table_statements(dialect, {}, "main", c.table, c.columns, c.key);
            ASSERT_FALSE(built) << c.what;
            EXPECT_EQ(built.error().display(), "Invalid data format: " + c.message) << c.what;
        }
    }
    // A builder's own refusal passes through unchanged.
    auto blank_type = import_table_statements(2, {}, "main", "t", {{"a", " ", true}}, {});
    // Dialect 2 is the SQLite one, and the message names the column, unlike the checks above that
    // concern the mapping as a whole.
    ASSERT_FALSE(blank_type);
    EXPECT_EQ(blank_type.error().display(),
              "Invalid data format: Type of column 'a' cannot be empty");
}

TEST(ImportTableStatements, SqliteTableAcceptsTheImportedRows) {
    auto built = import_table_statements(2, {}, "main", "people",
                                         {{"code", import_column_type(2, T::Text, 8), true},
                                          {"name", import_column_type(2, T::Text, 40), true},
                                          {"born", import_column_type(2, T::Date, 10), false}},
                                         {"code"});
    // For SQLite the text and date classes both map to TEXT here. "code" was mapped as nullable
    // but comes out NOT NULL, because it is the key.
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ(built->front().sql,
              "CREATE TABLE \"main\".\"people\" (\n  \"code\" TEXT NOT NULL,\n  \"name\" TEXT,\n"
              "  \"born\" TEXT NOT NULL,\n  PRIMARY KEY (\"code\")\n)");

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    // Closes the connection on every way out of the test, including a failed assertion; the
    // in-memory database goes with it.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    auto exec = [&](const std::string& sql) {
        return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
    };
    // "main" is SQLite's own name for the primary database, so the qualified CREATE succeeds and
    // the inserts below find the table without a prefix.
    ASSERT_EQ(exec(built->front().sql), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO people VALUES ('a1', 'Ann', '1990-01-01')"), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO people VALUES ('a2', NULL, '1990-01-01')"), SQLITE_OK)
        << "nullable column";
    // The name and date are acceptable, so the repeated 'a1' is what gets this row refused.
    EXPECT_NE(exec("INSERT INTO people VALUES ('a1', 'Bob', '1991-01-01')"), SQLITE_OK)
        << "primary key";
    EXPECT_NE(exec("INSERT INTO people VALUES ('b2', 'Bob', NULL)"), SQLITE_OK) << "not null";
    // SQLite lets NULL into a non-integer key unless the column says NOT NULL.
    EXPECT_NE(exec("INSERT INTO people VALUES (NULL, 'Cy', '1992-01-01')"), SQLITE_OK)
        << "key not null";
}

TEST(ImportTableStatements, EachDialectsBuilder) {
    // Both columns are nullable in the mapping, so the expected texts show the difference the key
    // makes to "id".
    const std::vector<ImportColumn> columns{{"id", "BIGINT", true}, {"name", "TEXT", true}};
    struct Case {
        std::uint8_t dialect;
        driver::DriverCapabilities caps;
        std::vector<std::string> statements;
    };
    // The key is expressed per dialect: a PRIMARY KEY clause for 0, 1 and 3, but for 4
    // (ClickHouse) the sort order of a MergeTree table, with "id" left without the Nullable
    // wrapper that "name" gets.
    const Case cases[] = {
        {0,
         driver::kDefaultCapabilities,
         {"CREATE TABLE `shop`.`people` (\n  `id` BIGINT NOT NULL,\n  `name` TEXT NULL,\n"
          "  PRIMARY KEY (`id`)\n)"}},
        {1,
         driver::kCockroachCapabilities,
         {"CREATE TABLE \"shop\".\"people\" (\n  \"id\" BIGINT NOT NULL,\n  \"name\" TEXT,\n"
          "  PRIMARY KEY (\"id\")\n)"}},
        {3,
         driver::kDefaultCapabilities,
         {"CREATE TABLE \"shop\".\"people\" (\n  \"id\" BIGINT NOT NULL,\n  \"name\" TEXT,\n"
          "  PRIMARY KEY (\"id\")\n)"}},
        {4,
         driver::kDefaultCapabilities,
         {"CREATE TABLE `shop`.`people`\n(\n  `id` BIGINT,\n  `name` Nullable(TEXT)\n)\n"
          "ENGINE = MergeTree\nORDER BY `id`"}},
    };
    for (const auto& c : cases) {
        auto built = import_table_statements(c.dialect, c.caps, "shop", "people", columns, {"id"});
        ASSERT_TRUE(built) << int(c.dialect) << ": " << built.error().display();
        std::vector<std::string> texts;
        for (const auto& statement : *built) texts.push_back(statement.sql);
        // Comparing the whole list also fails on an extra or missing statement.
        EXPECT_EQ(texts, c.statements) << int(c.dialect);
    }
    // For SQL Server the test pins just the start of the statement and the key clause, leaving the
    // rest of the text free to change.
    auto sqlserver = import_table_statements(5, {}, "dbo", "people", columns, {"id"});
    ASSERT_TRUE(sqlserver) << sqlserver.error().display();
    ASSERT_EQ(sqlserver->size(), 1u);
    EXPECT_TRUE(sqlserver->front().sql.starts_with("CREATE TABLE [dbo].[people] (\n    [id] "))
        << sqlserver->front().sql;
    EXPECT_NE(sqlserver->front().sql.find("PRIMARY KEY CLUSTERED ([id] ASC)"), std::string::npos)
        << sqlserver->front().sql;
}

}  // namespace
}  // namespace velmo::db::sql::create_table_form
