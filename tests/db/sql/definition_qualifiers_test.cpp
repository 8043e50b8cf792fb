/*
 * Checks the removal of a database name from in front of object names in MySQL-family SQL. The
 * general function scans the text and steps over literals, quoted names and ordinary comments,
 * while the sequence function looks only at nextval and lastval calls and ignores that context.
 * The two also differ on case, so their expectations cannot be swapped.
 */
#include "db/sql/definition_qualifiers.h"

#include <gtest/gtest.h>

namespace velmo::db::sql {
namespace {

TEST(StripDatabaseQualifier, RemovesQualifiersOutsideLiteralsAndComments) {
    struct Case {
        const char* what;
        std::string sql;
        std::string expected;
    };
    // Comments the server acts on are searched like code: executable ones, optimizer hints and
    // TiDB's. In MySQL two dashes open a comment only when white space follows, so "1--`shop`.x"
    // is arithmetic and loses its qualifier. After an unclosed comment or literal the rest is kept
    // as it stands.
    const Case cases[] = {
        {"lower and upper case", "SELECT * FROM `shop`.`a` JOIN `SHOP`.`b`",
         "SELECT * FROM `a` JOIN `b`"},
        {"inside a string literal", "SELECT '`shop`.x', \"`shop`.y\" FROM `shop`.t",
         "SELECT '`shop`.x', \"`shop`.y\" FROM t"},
        {"escaped and doubled quotes stay in the literal",
         "SELECT 'a\\'`shop`.b', 'c''`shop`.d' FROM `shop`.t",
         "SELECT 'a\\'`shop`.b', 'c''`shop`.d' FROM t"},
        {"ordinary block comment", "SELECT /* `shop`.t */ 1 FROM `shop`.t",
         "SELECT /* `shop`.t */ 1 FROM t"},
        {"executable comment", "CREATE /*!50001 VIEW `shop`.`v` */ AS SELECT 1",
         "CREATE /*!50001 VIEW `v` */ AS SELECT 1"},
        {"optimizer hint", "SELECT /*+ INDEX(`shop`.t i) */ 1", "SELECT /*+ INDEX(t i) */ 1"},
        {"TiDB comment", "SELECT /*T! `shop`.x */ 1", "SELECT /*T! x */ 1"},
        {"line comments", "SELECT 1 # `shop`.x\n-- `shop`.y\nFROM `shop`.t",
         "SELECT 1 # `shop`.x\n-- `shop`.y\nFROM t"},
        {"dashes without a space are text", "SELECT 1--`shop`.x", "SELECT 1--x"},
        {"name beginning with the database name", "SELECT * FROM `shopping`.`t`, `shop`.`u`",
         "SELECT * FROM `shopping`.`t`, `u`"},
        {"quoted name holding the qualifier", "SELECT `a``shop``.b` FROM `shop`.t",
         "SELECT `a``shop``.b` FROM t"},
        {"unclosed comment ends the scan", "SELECT 1 /* `shop`.x", "SELECT 1 /* `shop`.x"},
        {"unclosed literal ends the scan", "SELECT '`shop`.x", "SELECT '`shop`.x"},
        {"qualifier without a dot is kept", "SELECT `shop` FROM t", "SELECT `shop` FROM t"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_database_qualifier(c.sql, "shop"), c.expected) << c.what;
}

// A backtick in the name is doubled when quoted, so we`ird is searched for as `we``ird`. The
// shorter `we` is another database and stays.
TEST(StripDatabaseQualifier, QuotesTheDatabaseNameLikeMysql) {
    EXPECT_EQ(strip_database_qualifier("SELECT `we``ird`.t, `we`.t", "we`ird"), "SELECT t, `we`.t");
}

TEST(StripSequenceQualifier, RemovesTheQualifierOfSequenceCalls) {
    struct Case {
        const char* what;
        std::string sql;
        std::string expected;
    };
    // The search is for the call and its qualifier as plain text: the function name matches in
    // either case, the database name only as given, and a call inside a string literal is changed
    // too.
    const Case cases[] = {
        {"nextval in capitals", "`id` int DEFAULT NEXTVAL(`shop`.`seq`)",
         "`id` int DEFAULT NEXTVAL(`seq`)"},
        {"lastval", "lastval(`shop`.`s`)", "lastval(`s`)"},
        {"qualifier case must match", "nextval(`SHOP`.`seq`)", "nextval(`SHOP`.`seq`)"},
        {"elsewhere untouched", "SELECT `shop`.`t` FROM x", "SELECT `shop`.`t` FROM x"},
        {"literals are not special", "'nextval(`shop`.`s`)'", "'nextval(`s`)'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip_sequence_qualifier(c.sql, "shop"), c.expected) << c.what;
}

}  // namespace
}  // namespace velmo::db::sql
