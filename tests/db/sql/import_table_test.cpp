/*
 * Checks how a table is shaped for imported data, from the type of a column to the finished
 * definition. A column type depends on the value class, the longest text, the dialect and, for
 * some ClickHouse types, the server version. The definition then takes named and typed columns
 * plus a list of key columns, and turns the key into a primary index or, for ClickHouse, into a
 * sort order. The two stages are tested apart: the definition tests pass their type names in
 * directly.
 */
#include "db/sql/import_table.h"

#include <gtest/gtest.h>

#include <array>

#include "db/driver/sql_dialect.h"

namespace velmo::db::sql {
namespace {

using T = ImportTypeClass;

TEST(ImportColumnType, ProposedTypesPerDialect) {
    struct Case {
        T type_class;
        // Length of the longest value. Among these cases it changes the result only for Text in
        // MySQL and SQL Server.
        std::size_t longest;
        // Indexed by dialect number, so the order must stay MySQL, Postgres, SQLite, DuckDB,
        // ClickHouse, SQL Server.
        std::array<const char*, 6> by_dialect;
    };
    // The last two rows sit on either side of the limit: 255 still fits VARCHAR(255), 256 moves to
    // LONGTEXT or NVARCHAR(MAX). A length of 0 gets the bounded type as well.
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
    // The dialect is cast to int for the message because a std::uint8_t would print as a
    // character.
    for (const auto& c : cases)
        for (std::uint8_t d = 0; d < 6; ++d)
            EXPECT_EQ(import_column_type(d, c.type_class, c.longest), c.by_dialect[d])
                << "class " << int(c.type_class) << " length " << c.longest << " dialect "
                << int(d);
}

// ClickHouse knows Date32 from 21.9 on; an older server gets a Date, and a version that does
// not read as one the newer type.
TEST(ImportColumnType, AClickHouseDateFollowsTheServersVersion) {
    // The first part of the version decides before the second: 18.16 is older than 21.9 although
    // 16 exceeds 9, and 24.3 is newer although 3 is below it.
    const std::pair<const char*, const char*> cases[] = {
        {"18.16.1", "Date"},  {"21.8.15.7", "Date"}, {"21.9.1.1", "Date32"},
        {"24.3.2", "Date32"}, {"", "Date32"},        {"unknown", "Date32"},
    };
    for (const auto& [version, type] : cases)
        EXPECT_EQ(import_column_type(driver::kDialectClickHouse, T::Date, 10, version), type)
            << version;
    // The version counts for ClickHouse only: 9.6 is far below 21.9, yet Postgres keeps its DATE.
    EXPECT_EQ(import_column_type(driver::kDialectPostgres, T::Date, 10, "9.6"), "DATE");
}

// Bool came in 21.12: an older server keeps the texts in a String.
TEST(ImportColumnType, AClickHouseBooleanFollowsTheServersVersion) {
    // 21.11 and 21.12 bracket the change. An empty version counts as a new server, as it does for
    // dates.
    const std::pair<const char*, const char*> cases[] = {{"18.16.1", "String"},
                                                         {"21.11.4", "String"},
                                                         {"21.12.2", "Bool"},
                                                         {"23.8", "Bool"},
                                                         {"", "Bool"}};
    for (const auto& [version, type] : cases)
        EXPECT_EQ(import_column_type(driver::kDialectClickHouse, T::Boolean, 5, version), type)
            << version;
}

TEST(ImportTableDefinition, KeyColumnsAreNotNullAndFormTheKey) {
    // The last value of each column says whether it may be NULL. The id column asks for true but
    // is a key, so it comes out as false; the other two keep what they were given.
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

    // Without key columns there is no index at all, rather than a primary index with an empty
    // column list.
    auto keyless = import_table_definition(1, "t", {{"a", "TEXT", true}}, {});
    ASSERT_TRUE(keyless);
    EXPECT_TRUE(keyless->indexes.empty());
}

TEST(ImportTableDefinition, ClickHouseOrderBy) {
    struct Case {
        std::vector<std::string> key;
        const char* order_by;
    };
    // No key gives tuple(), one column stands alone, and several are put in parentheses in key
    // order. A backtick inside a name is escaped with a backslash here, not doubled as in MySQL.
    const Case cases[] = {{{}, "tuple()"}, {{"a"}, "`a`"}, {{"a", "b`c"}, "(`a`, `b\\`c`)"}};
    for (const auto& c : cases) {
        auto definition = import_table_definition(
            4, "t", {{"a", "Int64", false}, {"b`c", "String", false}}, c.key);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->options.order_by, c.order_by);
        // Comparing against options with nothing but the sort order set shows that no other table
        // option is filled in.
        driver::TableOptions only_order_by;
        only_order_by.order_by = c.order_by;
        EXPECT_EQ(definition->options, only_order_by);
    }
}

}  // namespace
}  // namespace velmo::db::sql
