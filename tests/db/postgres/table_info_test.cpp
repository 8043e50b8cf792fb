/*
 * Checks how table metadata is read from a PostgreSQL catalogue. The first three tests feed
 * strings to pure helpers and need no server. The rest build real objects through the fixture's
 * connection, with unqualified names landing in the fixture's schema, then read them back and
 * compare fields. Reads return a result that is asserted before it is dereferenced, so a failed
 * query ends its test with the error text.
 */
#include "db/postgres/table_info.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"
#include "db/postgres/table_info_columns.h"

namespace velmo::db::postgres::catalog {
namespace {

using testing::CatalogueTest;

// A doubled quote folds to one and a trailing cast is dropped, so 'it''s'::text gives it's. Only
// the e'' form decodes backslashes: the SQL text holds a backslash and an n, and a real newline
// comes out. Input that is not exactly one complete literal comes back unchanged, never half
// decoded.
TEST(UnquoteDefault, ReadsLiteralsAndLeavesExpressions) {
    const std::pair<std::string, std::string> cases[] = {
        {"'draft'::character varying", "draft"},
        {"'it''s'::text", "it's"},
        {"'plain'", "plain"},
        {"e'line\\nnext'::STRING", "line\nnext"},
        {"e'tab\\there'", "tab\there"},
        {"e'a''b'", "a'b"},
        {"e'bad\\x'", "e'bad\\x'"},  // unknown escape: unchanged
        {"e'open", "e'open"},        // no closing quote
        {"e'", "e'"},
        {"'a' || 'b'", "'a' || 'b'"},  // an expression, not one literal
        {"nextval('t_id_seq'::regclass)", "nextval('t_id_seq'::regclass)"},
        {"'", "'"},
        {"42", "42"},
    };
    for (const auto& [raw, expected] : cases)
        EXPECT_EQ(cockroach::unquote_default(raw), expected) << raw;
}

// A generated column carries its expression in default_expr, as "a + b" does here, so the
// generated flag has to win over the default. Among defaults, only the sequence-like calls count
// as auto_increment; a plain 0 yields nothing.
TEST(ColumnExtra, GeneratedBeforeIdentityBeforeSequenceDefaults) {
    struct Case {
        std::string identity, generated;
        std::optional<std::string> default_expr;
        std::string expected;
    };
    const Case cases[] = {
        {"", "s", "a + b", "STORED GENERATED"},
        {"a", "", std::nullopt, "auto_increment"},
        {"", "", "nextval('s'::regclass)", "auto_increment"},
        {"", "", "unique_rowid()", "auto_increment"},
        {"", "", "0", ""},
        {"", "", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column_extra(c.identity, c.generated, c.default_expr), c.expected);
    }
}

// Everything from the parenthesis on is lost, including what follows the closing one:
// numeric(10,2)[] loses its array suffix and timestamp(3) its time zone words. Without a
// parenthesis the suffix stays, as in integer[].
TEST(BaseType, CutsAtTheFirstParenthesis) {
    EXPECT_EQ(base_type("character varying(20)"), "character varying");
    EXPECT_EQ(base_type("numeric(10,2)[]"), "numeric");
    EXPECT_EQ(base_type("timestamp(3) with time zone"), "timestamp");
    EXPECT_EQ(base_type("integer[]"), "integer[]");
}

TEST_F(CatalogueTest, ColumnReadingFillsEveryField) {
    exec("CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')");
    // Two unique columns let the single column r carry two foreign keys below.
    exec("CREATE TABLE ref (k int PRIMARY KEY, j int UNIQUE)");
    // The primary key lists code before id, the reverse of column order, and fk_b is written
    // before fk_a, so a reader relying on declaration order fails.
    exec(
        "CREATE TABLE t ("
        " id bigint GENERATED ALWAYS AS IDENTITY,"
        " code varchar(20) NOT NULL DEFAULT 'draft',"
        " quote text DEFAULT 'it''s',"
        " amount numeric(10,2),"
        " twice numeric GENERATED ALWAYS AS (amount * 2) STORED,"
        " feeling mood,"
        " name text COLLATE \"C\","
        " r int,"
        " gone int,"
        " PRIMARY KEY (code, id),"
        " CONSTRAINT fk_b FOREIGN KEY (r) REFERENCES ref (j),"
        " CONSTRAINT fk_a FOREIGN KEY (r) REFERENCES ref (k))");
    // PostgreSQL keeps a dropped column's catalogue row, so the reader must filter it: nine
    // columns declared, eight expected.
    exec("ALTER TABLE t DROP COLUMN gone");
    exec("COMMENT ON COLUMN t.amount IS 'money'");

    auto read = table_edit_info(connection, schema, "t");
    ASSERT_TRUE(read) << read.error().display();
    const auto& columns = read->columns;
    ASSERT_EQ(columns.size(), 8u);
    EXPECT_EQ(columns[0].name, "id");
    EXPECT_EQ(columns[0].extra, "auto_increment");
    EXPECT_FALSE(columns[0].default_value);
    // Never declared NOT NULL; being an identity and primary key column implies it.
    EXPECT_FALSE(columns[0].nullable);

    EXPECT_EQ(columns[1].data_type, "character varying");
    EXPECT_EQ(columns[1].column_type, "character varying(20)");
    EXPECT_EQ(columns[1].default_value, std::optional<std::string>("draft"));
    EXPECT_EQ(columns[2].default_value, std::optional<std::string>("it's"));
    EXPECT_TRUE(columns[2].nullable);

    EXPECT_EQ(columns[3].data_type, "numeric");
    EXPECT_EQ(columns[3].comment, "money");
    EXPECT_EQ(columns[4].extra, "STORED GENERATED");
    // The generation expression shows up in extra alone, not as a default that an editor could
    // write back.
    EXPECT_FALSE(columns[4].default_value);
    // Labels keep their declared order; sorted by name, happy would come first.
    EXPECT_EQ(columns[5].enum_values, (std::vector<std::string>{"sad", "ok", "happy"}));
    EXPECT_FALSE(columns[4].enum_values);
    EXPECT_EQ(columns[6].collation, std::optional<std::string>("C"));
    EXPECT_FALSE(columns[5].collation);

    ASSERT_TRUE(columns[7].foreign_key);
    // One reference is reported per column. Of the two on r it is fk_a, although fk_b was declared
    // first.
    EXPECT_EQ(*columns[7].foreign_key, (driver::ColumnReference{"fk_a", schema, "ref", "k"}));
    EXPECT_FALSE(columns[1].foreign_key);

    EXPECT_EQ(read->primary_key, (std::vector<std::string>{"code", "id"}));
}

TEST_F(CatalogueTest, PrimaryKeyLeavesOutIncludedColumns) {
    // Included columns sit in the same index as the key but are not part of it, so only id may be
    // reported.
    exec(
        "CREATE TABLE covered (id int, note text, extra int, PRIMARY KEY (id) INCLUDE (note, "
        "extra))");
    auto read = table_edit_info(connection, schema, "covered");
    ASSERT_TRUE(read) << read.error().display();
    EXPECT_EQ(read->primary_key, (std::vector<std::string>{"id"}));
    // A table without a key is a successful read with an empty list, not an error.
    exec("CREATE TABLE nokey (id int)");
    auto none = table_edit_info(connection, schema, "nokey");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->primary_key.empty());
}

TEST_F(CatalogueTest, MissingTableOrWrongCaseDoesNotExist) {
    // Quoting preserves the capital, and lookup compares names exactly, so "mixed" below finds
    // nothing.
    exec("CREATE TABLE \"Mixed\" (id int)");
    auto found = table_edit_info(connection, schema, "Mixed");
    ASSERT_TRUE(found) << found.error().display();
    const std::pair<std::string, std::string> missing[] = {
        {schema, "mixed"}, {schema, "nosuch"}, {"nosuch_schema", "Mixed"}};
    for (const auto& [s, t] : missing) {
        auto read = table_edit_info(connection, s, t);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().display(), "Query failed: Table " + s + "." + t + " does not exist");
    }
}

TEST_F(CatalogueTest, TableInfoSizesEstimateAndComment) {
    exec("CREATE TABLE t (id int PRIMARY KEY)");
    exec("COMMENT ON TABLE t IS 'hello'");
    auto info = table_info(connection, schema, "t", false);
    ASSERT_TRUE(info) << info.error().display();
    EXPECT_TRUE(info->table_size);
    EXPECT_TRUE(info->index_size);
    EXPECT_TRUE(info->total_size);
    EXPECT_FALSE(info->row_estimate);  // reltuples -1 before the first analyse
    EXPECT_EQ(info->comment, std::optional<std::string>("hello"));

    exec("INSERT INTO t SELECT generate_series(1, 10)");
    // The estimate comes from stored statistics, which ANALYZE refreshes; with ten rows the whole
    // table is sampled, giving exactly 10.
    exec("ANALYZE t");
    exec("COMMENT ON TABLE t IS ''");
    info = table_info(connection, schema, "t", false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->row_estimate, std::optional<std::uint64_t>(10));
    EXPECT_FALSE(info->comment);

    // Unlike table_edit_info, a missing table is a success here, with every field left at its
    // default.
    auto missing = table_info(connection, schema, "nosuch", false);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, driver::TableInfo{});
}

TEST_F(CatalogueTest, TableSizesListTablesNotPartitionsNorForeignTables) {
    exec("CREATE TABLE events (d date) PARTITION BY RANGE (d)");
    exec(
        "CREATE TABLE events_a PARTITION OF events FOR VALUES FROM ('2024-01-01') TO "
        "('2025-01-01')");
    exec("CREATE TABLE plain (id int)");
    exec("CREATE VIEW v AS SELECT 1");
    auto sizes = table_sizes(connection, schema);
    ASSERT_TRUE(sizes) << sizes.error().display();
    // Four relations exist, but the partition events_a and the view are left out; the partitioned
    // parent stands for its partitions.
    ASSERT_EQ(sizes->size(), 2u);
    EXPECT_EQ((*sizes)[0].table, "events");
    EXPECT_EQ((*sizes)[1].table, "plain");
    EXPECT_TRUE((*sizes)[1].total_size);

    // An unknown schema gives an empty list, so callers cannot tell it from a schema without
    // tables.
    auto empty = table_sizes(connection, "no_such_schema");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    EXPECT_TRUE(table_sizes_unsupported().is_unsupported());
    EXPECT_EQ(table_sizes_unsupported().display(), "Table statistics");
}

}  // namespace
}  // namespace velmo::db::postgres::catalog
