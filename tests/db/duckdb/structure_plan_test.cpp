/*
 * Checks the code that builds DuckDB's DDL text, first as plain strings and then against a running
 * engine. The text tests compare quoting, comments and rewritten CREATE statements with exact
 * expected SQL. The plan test hands a described table and a list of changes to the planner and
 * expects either the exact statements or one refusal message. The fixture tests run the produced
 * statements in order and then insert rows without an id, so that the generated default has to
 * supply it.
 */
#include "db/sql/duckdb/structure_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/sql/duckdb/duckdb_text.h"
#include "db/sql/duckdb/table_copy_text.h"
#include "duckdb_fixture.h"

namespace velmo::db::sql::duckdb {
namespace {

using driver::ColumnDef;
using driver::DefaultValue;
using driver::IndexColumnInfo;
using driver::IndexDef;
using driver::IndexInfo;
using driver::TableDescription;

TEST(DuckDbText, NamesLiteralsCommentsAndFolders) {
    EXPECT_EQ(qualified_name("main", "t"), "\"main\".\"t\"");
    // An empty schema is still written, as a pair of quotes, and a quote inside a name is doubled.
    EXPECT_EQ(qualified_name("", "a\"b"), "\"\".\"a\"\"b\"");
    EXPECT_EQ(quote_string_literal("it's \\ \n"), "'it''s \\ \n'");
    // An empty comment becomes IS NULL, not an empty string literal.
    EXPECT_EQ(comment_on_column("s", "t", "c", ""), "COMMENT ON COLUMN \"s\".\"t\".\"c\" IS NULL");
    EXPECT_EQ(comment_on_table("s", "t", "it's"), "COMMENT ON TABLE \"s\".\"t\" IS 'it''s'");
    // The quoted names sit inside a string literal, since nextval takes the sequence as text.
    EXPECT_EQ(nextval_default("main", "orders_id_seq"), "nextval('\"main\".\"orders_id_seq\"')");
    EXPECT_EQ(export_database_statement("/tmp/it's\\x").value(),
              "EXPORT DATABASE '/tmp/it''s\\x' (FORMAT PARQUET)");
    // The byte 0xFF can't occur in valid UTF-8, so the folder is refused; the message still
    // carries the raw byte.
    auto bad = import_database_statement(std::string("/tmp/\xff"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().display(),
              "Invalid data format: Folder path is not valid UTF-8: /tmp/\xff");
}

TEST(DuckDbTableCopyText, StoredNameMustBeTheSource) {
    const std::string expected = "CREATE TABLE \"main\".\"t2\"(a INTEGER)";
    for (std::string stored :
         {"create TABLE t(a INTEGER)", "CREATE TABLE main.t(a INTEGER)",
          "CREATE TABLE \"main\".\"t\"(a INTEGER)", "CREATE TABLE \"t\" (a INTEGER)"}) {
        auto rewritten = rewrite_create_table(stored, "main", "t", "t2");
        ASSERT_TRUE(rewritten) << stored;
        // The first 24 characters end right after "t2" in quotes, so the check covers the new name
        // but not the blank that one stored text has before its column list.
        EXPECT_EQ(rewritten->substr(0, 24), expected.substr(0, 24)) << stored;
    }
    EXPECT_EQ(rewrite_create_table("create TABLE t(a INTEGER)", "main", "t", "t2").value(),
              expected);
    // The stored text names another table than the source t, so nothing is rewritten.
    EXPECT_FALSE(rewrite_create_table("CREATE TABLE other(a INTEGER)", "main", "t", "t2"));
    // A lower-case "create index" is refused here, although the table rewrite accepts a lower-case
    // "create".
    EXPECT_FALSE(rewrite_create_index("create index i ON t (a)", "j", "main", "t2"));
    // UNIQUE survives the rewrite, while the blank before the column list doesn't.
    EXPECT_EQ(rewrite_create_index("CREATE UNIQUE INDEX i ON t (a)", "j", "main", "t2").value(),
              "CREATE UNIQUE INDEX \"j\" ON \"main\".\"t2\"(a)");
}

// Fields not passed in, such as auto_increment and comment, keep their defaults until the caller
// sets them.
ColumnDef column(std::string name, std::string type, bool nullable = true) {
    ColumnDef c;
    c.name = std::move(name);
    c.data_type = std::move(type);
    c.nullable = nullable;
    return c;
}

// The comment is assigned explicitly, though empty; the plan turns it into IS NULL.
driver::TableOptions empty_comment() {
    driver::TableOptions options;
    options.comment = std::string();
    return options;
}

TableDescription table_with_indexes() {
    TableDescription d;
    for (const char* name : {"id", "a", "name"}) {
        driver::ColumnDescription c;
        c.name = name;
        c.column_type = "INTEGER";
        d.columns.columns.push_back(c);
    }
    // This entry has to stay first: the plan test cuts the list to one index to get a table with
    // only its constraint left.
    d.indexes.push_back(
        {"pk", "CONSTRAINT", {{"id", std::nullopt, std::nullopt, false}}, "", true, true});
    d.indexes.push_back(
        {"i_a", "ART", {{"a", std::nullopt, std::nullopt, false}}, "", false, false});
    // An index on an expression has no column name; the expression text goes in the second field.
    d.indexes.push_back(
        {"i_lower", "ART", {{std::nullopt, "lower(name)", std::nullopt, false}}, "", false, false});
    return d;
}

TEST(DuckDbStructurePlan, StatementsAndRefusals) {
    const TableDescription table = table_with_indexes();
    IndexDef plain{"j", driver::IndexKind::Index, {{"a", std::nullopt, std::nullopt, false}}, ""};
    // The 4 is a prefix length, which the plan must refuse.
    IndexDef prefixed{"k", driver::IndexKind::Index, {{"a", std::nullopt, 4, false}}, ""};
    ColumnDef renamed = column("b", "BIGINT");
    // Matches column a as the table describes it, so modifying a to this leaves nothing to apply.
    ColumnDef same = column("a", "INTEGER");
    struct Case {
        std::string label;
        std::vector<StructureChange> changes;
        std::vector<std::string> statements;  // empty: refused with `error`
        std::string error;
    };
    // All cases share one table, so its secondary index i_a blocks the NOT NULL column but not the
    // nullable one. The foreign key case also modifies zz, a column the table lacks, to show that
    // the foreign key refusal is reported first.
    const Case cases[] = {
        {"nullable column and plain index",
         {AddColumn{column("c", "INTEGER")}, AddIndex{plain}},
         {"ALTER TABLE \"main\".\"t\" ADD COLUMN \"c\" INTEGER",
          "CREATE INDEX \"j\" ON \"main\".\"t\" (\"a\")"},
         ""},
        {"not null column with an index left",
         {AddColumn{column("c", "INTEGER", false)}},
         {},
         "DuckDB cannot change this table while secondary index i_a exists; drop the index in an "
         "earlier change first"},
        {"same-name index replace",
         {DropIndex{"i_a"}, AddIndex{IndexDef{"i_a", driver::IndexKind::Index, plain.columns, ""}}},
         {},
         "DuckDB cannot replace an index with one of the same name in one change; drop it in an "
         "earlier change"},
        {"unchanged column",
         {ModifyColumn{"a", same}},
         {},
         "Invalid data format: No structure changes to apply"},
        {"foreign key drop ranks first",
         {ModifyColumn{"zz", same}, DropForeignKey{"fk"}},
         {},
         "DuckDB cannot add or drop foreign keys on an existing table; recreate the table instead"},
        {"prefix length",
         {AddIndex{prefixed}},
         {},
         "Invalid data format: PostgreSQL indexes do not support prefix lengths"},
        {"drop a constraint column",
         {DropColumn{"id"}},
         {},
         "DuckDB cannot drop a primary key or unique column; recreate the table instead"},
        {"empty table comment",
         {SetTableOptions{empty_comment()}},
         {"COMMENT ON TABLE \"main\".\"t\" IS NULL"},
         ""},
    };
    for (const Case& c : cases) {
        auto plan = plan_table_changes("main", "t", table, c.changes);
        if (c.statements.empty()) {
            ASSERT_FALSE(plan) << c.label;
            EXPECT_EQ(plan.error().display(), c.error) << c.label;
            continue;
        }
        ASSERT_TRUE(plan) << c.label << ": " << plan.error().display();
        std::vector<std::string> texts;
        for (const auto& s : plan->statements) texts.push_back(s.sql);
        EXPECT_EQ(texts, c.statements) << c.label;
    }

    TableDescription bare = table;
    // Drops i_a and i_lower from the copy, so no secondary index stands in the way of the type
    // change.
    bare.indexes.resize(1);
    auto plan = plan_table_changes("s", "t", bare, {ModifyColumn{"a", renamed}});
    ASSERT_TRUE(plan) << plan.error().display();
    ASSERT_EQ(plan->statements.size(), 2u);
    // The rename comes first, so the type change has to address the column by its new name b.
    EXPECT_EQ(plan->statements[0].sql, "ALTER TABLE \"s\".\"t\" RENAME COLUMN \"a\" TO \"b\"");
    EXPECT_EQ(plan->statements[1].sql,
              "ALTER TABLE \"s\".\"t\" ALTER COLUMN \"b\" TYPE BIGINT USING \"b\"::BIGINT");
}

class DuckDbStructureTest : public velmo::db::duckdb::testing::DuckDbFixture {};

TEST_F(DuckDbStructureTest, AutoIncrementOnAFilledColumnStartsPastItsMaximum) {
    struct Case {
        std::string key;   // how id is declared
        std::string name;  // the column's name after the change
    };
    // Covers a key column that keeps its name and a plain column renamed in the same change.
    for (const Case& c : {Case{"INTEGER PRIMARY KEY", "id"}, Case{"INTEGER", "number"}}) {
        run("CREATE TABLE orders (id " + c.key +
            ", note VARCHAR);"
            "INSERT INTO orders VALUES (1, 'a'), (2, 'b'), (7, 'c')");
        auto description = driver_->describe_table("main", "orders");
        ASSERT_TRUE(description);
        // Nullability follows the declaration: the primary key is not nullable, the plain column
        // is.
        ColumnDef id = column(c.name, "INTEGER", c.name == "number");
        id.auto_increment = true;
        // The change finds the column by its old name id, while the definition carries the new
        // one.
        auto plan = plan_table_changes("main", "orders", *description, {ModifyColumn{"id", id}});
        ASSERT_TRUE(plan) << c.name << ": " << plan.error().display();
        std::vector<std::string> texts;
        for (const auto& statement : plan->statements) texts.push_back(statement.sql);
        // The sequence is named after the new column name, for example orders_number_seq; its
        // position in the plan isn't checked.
        EXPECT_NE(std::find(texts.begin(), texts.end(),
                            "CREATE SEQUENCE IF NOT EXISTS \"main\".\"orders_" + c.name + "_seq\""),
                  texts.end())
            << c.name;
        for (const auto& text : texts) run(text);
        run("INSERT INTO orders (note) VALUES ('next')");
        // The stored ids are 1, 2 and 7, so the next value must be 8; a sequence starting at 1
        // would give 1.
        EXPECT_EQ(query("SELECT " + c.name + " FROM orders WHERE note = 'next'").cell(0, 0),
                  driver::CellValue::from_int(8))
            << c.name;
        // The next pass creates orders again. The table goes first because its default depends on
        // the sequence.
        run("DROP TABLE orders; DROP SEQUENCE \"orders_" + c.name + "_seq\"");
    }
}

TEST_F(DuckDbStructureTest, CreateTableMakesSequencesAndRuns) {
    ColumnDef id = column("id", "INTEGER", false);
    id.auto_increment = true;
    ColumnDef note = column("note", "VARCHAR");
    // The quote in the comment makes the engine itself parse the escaped text.
    note.comment = "it's";
    IndexDef key{"", driver::IndexKind::Primary, {{"id", std::nullopt, std::nullopt, false}}, ""};
    auto statements = create_table_statements("main", "orders", {id, note}, {key}, {}, {});
    ASSERT_TRUE(statements) << statements.error().display();
    for (const auto& statement : *statements) run(statement.sql);
    run("INSERT INTO orders (note) VALUES ('x'), ('y')");
    // Two rows without an id on a new table get 1 and 2.
    EXPECT_EQ(query("SELECT max(id) FROM orders").cell(0, 0), driver::CellValue::from_int(2));
    driver::TableOptions engine;
    engine.engine = "InnoDB";
    // A storage engine option is refused, not silently ignored.
    EXPECT_EQ(create_table_statements("main", "t", {note}, {}, {}, engine).error().display(),
              "DuckDB tables only support a table comment as an option");
}

}  // namespace
}  // namespace velmo::db::sql::duckdb
