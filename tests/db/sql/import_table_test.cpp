#include "db/sql/import_table.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <memory>

namespace velmo::db::sql {
namespace {

using T = ImportTypeClass;

TEST(ImportColumnType, ProposedTypesPerDialect) {
    struct Case {
        T type_class;
        std::size_t longest;
        std::array<const char*, 6> by_dialect;
    };
    const Case cases[] = {
        {T::Integer, 0, {"BIGINT", "BIGINT", "INTEGER", "BIGINT", "Int64", "BIGINT"}},
        {T::Decimal, 0, {"DOUBLE", "DOUBLE PRECISION", "REAL", "DOUBLE", "Float64", "FLOAT"}},
        {T::Boolean, 5, {"VARCHAR(5)", "BOOLEAN", "TEXT", "BOOLEAN", "Bool", "BIT"}},
        {T::Date, 10, {"DATE", "DATE", "TEXT", "DATE", "Date32", "DATE"}},
        {T::DateTime,
         19,
         {"DATETIME(6)", "TIMESTAMP", "TEXT", "TIMESTAMP", "DateTime64(6)", "DATETIME2"}},
        {T::Text, 0, {"VARCHAR(255)", "TEXT", "TEXT", "VARCHAR", "String", "NVARCHAR(255)"}},
        {T::Text, 255, {"VARCHAR(255)", "TEXT", "TEXT", "VARCHAR", "String", "NVARCHAR(255)"}},
        {T::Text, 256, {"LONGTEXT", "TEXT", "TEXT", "VARCHAR", "String", "NVARCHAR(MAX)"}},
    };
    for (const auto& c : cases)
        for (std::uint8_t d = 0; d < 6; ++d)
            EXPECT_EQ(import_column_type(d, c.type_class, c.longest), c.by_dialect[d])
                << "class " << int(c.type_class) << " length " << c.longest << " dialect "
                << int(d);
}

TEST(ImportTableStatements, RefusesBadMappings) {
    struct Case {
        const char* what;
        std::string table;
        std::vector<ImportColumn> columns;
        std::vector<std::string> key;
        std::string message;
    };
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
        for (std::uint8_t dialect : {std::uint8_t{0}, std::uint8_t{2}, std::uint8_t{4}}) {
            auto built = import_table_statements(dialect, {}, "main", c.table, c.columns, c.key);
            ASSERT_FALSE(built) << c.what;
            EXPECT_EQ(built.error().display(), "Invalid data format: " + c.message) << c.what;
        }
    }
    // A builder's own refusal passes through unchanged.
    auto blank_type = import_table_statements(2, {}, "main", "t", {{"a", " ", true}}, {});
    ASSERT_FALSE(blank_type);
    EXPECT_EQ(blank_type.error().display(),
              "Invalid data format: Type of column 'a' cannot be empty");
}

TEST(ImportTableDefinition, KeyColumnsAreNotNullAndFormTheKey) {
    auto definition = import_table_definition(
        1, "t", {{"id", "BIGINT", true}, {" name ", "TEXT", true}, {"b", "TEXT", false}}, {"id"});
    ASSERT_TRUE(definition);
    ASSERT_EQ(definition->columns.size(), 3u);
    EXPECT_FALSE(definition->columns[0].nullable);
    EXPECT_TRUE(definition->columns[1].nullable);
    EXPECT_EQ(definition->columns[1].name, " name ") << "names are not trimmed";
    EXPECT_FALSE(definition->columns[2].nullable);
    ASSERT_EQ(definition->indexes.size(), 1u);
    EXPECT_EQ(definition->indexes[0].kind, driver::IndexKind::Primary);
    EXPECT_EQ(definition->indexes[0].name, "");
    ASSERT_EQ(definition->indexes[0].columns.size(), 1u);
    EXPECT_EQ(definition->indexes[0].columns[0].column, "id");
    EXPECT_TRUE(definition->options.empty());

    auto keyless = import_table_definition(1, "t", {{"a", "TEXT", true}}, {});
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(keyless->indexes.empty());
}

TEST(ImportTableDefinition, ClickHouseOrderBy) {
    struct Case {
        std::vector<std::string> key;
        const char* order_by;
    };
    const Case cases[] = {{{}, "tuple()"}, {{"a"}, "`a`"}, {{"a", "b`c"}, "(`a`, `b\\`c`)"}};
    for (const auto& c : cases) {
        auto definition = import_table_definition(
            4, "t", {{"a", "Int64", false}, {"b`c", "String", false}}, c.key);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->options.order_by, c.order_by);
        driver::TableOptions only_order_by;
        only_order_by.order_by = c.order_by;
        EXPECT_EQ(definition->options, only_order_by);
    }
}

TEST(ImportTableStatements, SqliteTableAcceptsTheImportedRows) {
    auto built = import_table_statements(2, {}, "main", "people",
                                         {{"code", import_column_type(2, T::Text, 8), true},
                                          {"name", import_column_type(2, T::Text, 40), true},
                                          {"born", import_column_type(2, T::Date, 10), false}},
                                         {"code"});
    ASSERT_TRUE(built) << built.error().display();
    ASSERT_EQ(built->size(), 1u);
    EXPECT_EQ(built->front().sql,
              "CREATE TABLE \"main\".\"people\" (\n  \"code\" TEXT NOT NULL,\n  \"name\" TEXT,\n"
              "  \"born\" TEXT NOT NULL,\n  PRIMARY KEY (\"code\")\n)");

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    auto exec = [&](const std::string& sql) {
        return sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
    };
    ASSERT_EQ(exec(built->front().sql), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO people VALUES ('a1', 'Ann', '1990-01-01')"), SQLITE_OK);
    EXPECT_EQ(exec("INSERT INTO people VALUES ('a2', NULL, '1990-01-01')"), SQLITE_OK)
        << "nullable column";
    EXPECT_NE(exec("INSERT INTO people VALUES ('a1', 'Bob', '1991-01-01')"), SQLITE_OK)
        << "primary key";
    EXPECT_NE(exec("INSERT INTO people VALUES ('b2', 'Bob', NULL)"), SQLITE_OK) << "not null";
    // SQLite lets NULL into a non-integer key unless the column says NOT NULL.
    EXPECT_NE(exec("INSERT INTO people VALUES (NULL, 'Cy', '1992-01-01')"), SQLITE_OK)
        << "key not null";
}

}  // namespace
}  // namespace velmo::db::sql
