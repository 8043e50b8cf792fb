#include "db/sql/rename_rewriting.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

using driver::ColumnRename;
using driver::ForeignKeyDef;

TEST(RenameInSql, RewritesTheTablesColumnInEveryForm) {
    struct Case {
        const char* what;
        std::string sql;
        std::string expected;
    };
    const Case cases[] = {
        {"trigger body with row prefixes", "UPDATE t SET total = NEW.total WHERE id = OLD.id",
         "UPDATE t SET \"sum\" = NEW.\"sum\" WHERE id = OLD.id"},
        {"qualified by the table in any case", "t.total + T.TOTAL", "t.\"sum\" + T.\"sum\""},
        {"quoted qualifier and name", "\"t\".\"total\", `t`.`total`, [t].[total], [T].total",
         "\"t\".\"sum\", `t`.\"sum\", [t].\"sum\", [T].\"sum\""},
        {"schema before the table", "main.t.total", "main.t.\"sum\""},
        {"another alias or table", "x.total, other.total, main.total",
         "x.total, other.total, main.total"},
        {"layout white space around the dot", "t \n. \r\ttotal", "t \n. \r\t\"sum\""},
        {"other punctuation breaks the qualification", "t.(total)", "t.(\"sum\")"},
        {"comment between breaks the qualification", "x./**/total", "x./**/\"sum\""},
        {"string literal and comments untouched", "'total' -- total\n/* total */ total",
         "'total' -- total\n/* total */ \"sum\""},
        {"words containing the name", "subtotal + total_2 + totals", "subtotal + total_2 + totals"},
        {"keyword or function name equal to it", "total(total)", "\"sum\"(\"sum\")"},
        {"doubled quote inside a quoted name", "\"to\"\"tal\" + \"total\"\"\"",
         "\"to\"\"tal\" + \"total\"\"\""},
        {"index expression", "lower(total) DESC", "lower(\"sum\") DESC"},
        {"unclosed quoted name is copied", "total + \"total", "\"sum\" + \"total"},
        {"non-ASCII bytes are part of words", "totalé + total", "totalé + \"sum\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rename_in_sql(c.sql, "t", "total", "sum"), c.expected) << c.what;
}

TEST(RenameInSql, QuotedNamesAndSpecialNewNames) {
    EXPECT_EQ(rename_in_sql("\"to\"\"tal\"", "t", "to\"tal", "x"), "\"x\"");
    EXPECT_EQ(rename_in_sql("total", "t", "total", "a\"b"), "\"a\"\"b\"");
    // X'..' is a blob literal, not the column x.
    EXPECT_EQ(rename_in_sql("x'00' || X'01' || x", "t", "x", "y"), "x'00' || X'01' || \"y\"");
    // A change of letter case alone is never written.
    const std::string text = "Name + \"Name\" + t.[name]";
    EXPECT_EQ(rename_in_sql(text, "t", "Name", "NAME"), text);
    // Renames run one after another, each on the previous result.
    std::string sql = "a + b";
    for (const ColumnRename& r : std::vector<ColumnRename>{{"a", "b"}, {"b", "c"}})
        sql = rename_in_sql(sql, "t", r.old_name, r.new_name);
    EXPECT_EQ(sql, "\"c\" + \"c\"");
}

TEST(RenameQualifierMatches, OnlyOwnTableAndRowPrefixes) {
    struct Case {
        std::optional<std::string> qualifier;
        bool matches;
    };
    const Case cases[] = {{std::nullopt, true}, {"old", true},   {"NEW", true}, {"Orders", true},
                          {"orders2", false},   {"olde", false}, {"", false},   {"o", false}};
    for (const auto& c : cases)
        EXPECT_EQ(rename_qualifier_matches(c.qualifier, "orders"), c.matches)
            << c.qualifier.value_or("(none)");
}

TEST(RenameFkColumns, OwnColumnsAndSelfReferences) {
    const ForeignKeyDef to_customers{"fk",        {"customer_id", "region"}, "main",
                                     "customers", {"id", "region"},          "CASCADE",
                                     "RESTRICT"};
    const std::vector<ColumnRename> renames{
        {"CUSTOMER_ID", "client_id"}, {"client_id", "x"}, {"region", "area"}};
    ForeignKeyDef expected = to_customers;
    expected.columns = {"client_id", "area"};
    EXPECT_EQ(rename_fk_columns(to_customers, "orders", renames), expected);

    const ForeignKeyDef to_itself{"fk", {"parent_id"}, "", "ORDERS", {"customer_id"}, "", ""};
    ForeignKeyDef expected_self = to_itself;
    expected_self.referenced_columns = {"client_id"};
    EXPECT_EQ(rename_fk_columns(to_itself, "orders", renames), expected_self);
}

}  // namespace
}  // namespace velmo::db::sql
