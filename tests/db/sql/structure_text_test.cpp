/*
 * Checks small text helpers behind table structure changes: trimming a required text, joining
 * ALTER TABLE clauses, turning index columns into SQL Server text, and finding out whether an
 * index uses given columns. The first and third can refuse their input, and the tests compare the
 * exact message. The last works on words and does not parse SQL, so its table spells out which
 * near matches count.
 */
#include "db/sql/structure_text.h"

#include <gtest/gtest.h>

#include <string>

#include "db/sql/required_text.h"

namespace velmo::db::sql {
namespace {

using driver::IndexColumnDef;
using driver::IndexColumnInfo;
using driver::IndexInfo;

// The label given by the caller opens the error message, and a text that passes comes back
// trimmed, so callers should use the returned value and not their input.
TEST(RequireNonEmpty, TrimsOrRefusesWithTheLabel) {
    const auto blank = require_non_empty("CHECK expression", " \n\t \r\n");
    ASSERT_FALSE(blank);
    EXPECT_EQ(blank.error().display(), "Invalid data format: CHECK expression cannot be empty");
    // Unicode white space counts as white space too.
    EXPECT_FALSE(require_non_empty("Default value expression", "\u00a0\u2003"));
    EXPECT_EQ(require_non_empty("Default value expression", "  x \n").value(), "x");
}

TEST(AlterTableStatement, JoinsClausesOnIndentedLines) {
    EXPECT_EQ(alter_table_statement("\"public\".\"t\"", {"ADD COLUMN a int", "DROP COLUMN b"}),
              "ALTER TABLE \"public\".\"t\"\n  ADD COLUMN a int,\n  DROP COLUMN b");
    EXPECT_EQ(alter_table_statement("t", {"DROP COLUMN b"}), "ALTER TABLE t\n  DROP COLUMN b");
    // An empty clause list is not refused: the result is the header and a bare indent, so a caller
    // needs at least one clause to get a full statement.
    EXPECT_EQ(alter_table_statement("t", {}), "ALTER TABLE t\n  ");
}

TEST(SqlServerIndexColumns, TakesPlainColumnsAndRefusesTheRest) {
    const auto plain = sqlserver_index_columns(
        {IndexColumnDef{"a]b", {}, {}, true}, IndexColumnDef{"c", {}, {}, false}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(sqlserver_index_column_list(*plain),
              (std::vector<std::string>{"[a]]b] DESC", "[c] ASC"}));

    const std::string message =
        "SQL Server indexes support plain columns only (no expressions or prefix lengths)";
    // A single unsuitable column refuses the whole list, as the first case shows with a plain
    // column beside it. A name does not excuse an expression, and an entry with neither is refused
    // as well.
    const std::vector<std::vector<IndexColumnDef>> refused = {
        {IndexColumnDef{"a", {}, {}, false}, IndexColumnDef{"b", {}, 10, false}},  // a prefix
        {IndexColumnDef{{}, "lower(a)", {}, false}},                               // an expression
        {IndexColumnDef{"a", "lower(a)", {}, false}},
        {IndexColumnDef{}},
    };
    for (const auto& columns : refused) {
        const auto result = sqlserver_index_columns(columns);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().display(), message);
    }
}

IndexInfo expression_index(std::string expression) {
    IndexInfo index;
    index.columns.push_back(IndexColumnInfo{{}, std::move(expression), {}, {}});
    return index;
}

// Plain columns have to match exactly, letter case included. In an expression the name has to be a
// whole word: email_domain is one word and so does not refer to email, while a+b has the words a
// and b.
TEST(IndexReferencesColumns, ReadsColumnsAndIdentifierWords) {
    struct Case {
        IndexInfo index;
        std::vector<std::string> columns;
        bool refers;
    };
    IndexInfo plain;
    plain.columns.push_back(IndexColumnInfo{"email", {}, {}, {}});
    IndexInfo empty_entry;
    empty_entry.columns.push_back(IndexColumnInfo{});
    const Case cases[] = {
        {plain, {"email"}, true},
        {plain, {"Email"}, false},
        {plain, {"id", "email"}, true},
        {expression_index("lower(email)"), {"email"}, true},
        {expression_index("lower(email)"), {"mail"}, false},
        {expression_index("lower(EMAIL)"), {"email"}, false},  // letter case counts
        {expression_index("lower(\"my col\")"), {"my col"}, true},
        {expression_index("'\"email\"' || x"),
         {"email"},
         true},  // no SQL parsing: a literal counts
        {expression_index("email_domain(x)"), {"email"}, false},
        {expression_index("größe + 1"), {"größe"}, true},
        {expression_index("größe + 1"), {"öße"}, false},  // Unicode letters join the word
        {expression_index("a1+b"), {"a"}, false},
        {expression_index("a+b"), {"b"}, true},
        {empty_entry, {"email"}, false},
        {IndexInfo{}, {"email"}, false},
    };
    for (const auto& c : cases) {
        // The failure text reads the first column's expression, so it first tests for an empty
        // column list and then for an absent expression.
        EXPECT_EQ(index_references_columns(c.index, c.columns), c.refers)
            << (c.index.columns.empty() || !c.index.columns[0].expression
                    ? ""
                    : *c.index.columns[0].expression);
    }
}

}  // namespace
}  // namespace velmo::db::sql
