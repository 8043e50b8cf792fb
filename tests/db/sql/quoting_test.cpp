#include "db/sql/quoting.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::db::sql {
namespace {

using namespace std::string_literals;

TEST(QuoteIdent, EscapesTheClosingCharacterPerDialect) {
    struct Case {
        std::uint8_t dialect;
        std::string name;
        std::string quoted;
    };
    const Case cases[] = {
        {0, "a`b", "`a``b`"},
        {0, "plain", "`plain`"},
        {0, "", "``"},
        {0, "a\"b[c]", "`a\"b[c]`"},
        {4, "a`b", "`a\\`b`"},
        {4, "x\\y", "`x\\\\y`"},
        {4, "a\\`b", "`a\\\\\\`b`"},  // backslash doubled, the backtick gets exactly one
        {4, "", "``"},
        {5, "a]b[c", "[a]]b[c]"},
        {5, "", "[]"},
        {5, "x]]", "[x]]]]]"},
        {1, "Mixed Case", "\"Mixed Case\""},
        {1, "a\"b", "\"a\"\"b\""},
        {1, "", "\"\""},
        {2, "t\"; DROP TABLE x; --", "\"t\"\"; DROP TABLE x; --\""},
        {3, "`[]", "\"`[]\""},
        {255, "a\"b", "\"a\"\"b\""},  // MongoDB and unknown codes quote like PostgreSQL
        {42, "n", "\"n\""},
        {1, "Ünïcødé 表", "\"Ünïcødé 表\""},
        {0, "  padded  ", "`  padded  `"},  // never trims
        {1, "a\0b"s, "\"a\0b\""s},          // never refuses a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quote_ident(c.dialect, c.name), c.quoted)
            << "dialect " << int(c.dialect) << " name " << c.name;
    }
}

TEST(QualifiedName, AlwaysWritesBothParts) {
    EXPECT_EQ(qualified_name(2, "main", "t"), "\"main\".\"t\"");
    EXPECT_EQ(qualified_name(2, "", "t"), "\"\".\"t\"");
    EXPECT_EQ(qualified_name(0, "db`x", "t`y"), "`db``x`.`t``y`");
    EXPECT_EQ(qualified_name(5, "dbo", "a]b"), "[dbo].[a]]b]");
}

TEST(TableRef, KeepsAnEmptySchema) {
    const TableRef ref = table_ref("", "orders");
    EXPECT_EQ(ref.schema, "");
    EXPECT_EQ(ref.table, "orders");
}

}  // namespace
}  // namespace velmo::db::sql
