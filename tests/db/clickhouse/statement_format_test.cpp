/*
 * Pins down which output format statement_format reads from a ClickHouse statement. A single table
 * pairs SQL texts with the expected kind and name, and one loop runs the table, so a new rule can
 * be covered by adding a row. The name is compared for None and Unsure too, which means both must
 * come back with an empty name.
 */
#include "db/clickhouse/statement_format.h"

#include <gtest/gtest.h>

#include <string>

namespace velmo::db::clickhouse {
namespace {

using Kind = StatementFormat::Kind;

// A clause counts outside quotes, comments and parentheses: the FORMAT TSV inside a subquery gives
// None, and adding FORMAT JSON after the closing parenthesis gives JSON. In an INSERT the clause
// describes the data being sent, not an answer, so those rows expect None, even with a stray quote
// in the data.
TEST(ClickHouseStatementFormat, TheLastClauseAtTheTopLevelNamesTheAnswer) {
    struct Case {
        std::string sql;
        Kind kind;
        std::string name;
    };
    const Case cases[] = {
        {"SELECT 1", Kind::None, ""},
        {"SELECT 1 FORMAT TSV", Kind::Named, "TSV"},
        {"select 1 format TSVWithNames;", Kind::Named, "TSVWithNames"},
        {"SELECT 1 FORMAT `TSV`", Kind::Named, "TSV"},
        {"SELECT 1 FORMAT \"TSVWithNames\" ;;", Kind::Named, "TSVWithNames"},
        {"SELECT 1 FORMAT TSV SETTINGS max_threads = 1", Kind::Named, "TSV"},
        {"SELECT 1 SETTINGS max_threads = 1 FORMAT TSV", Kind::Named, "TSV"},
        {"SELECT 1 /* FORMAT CSV */ FORMAT -- JSON\n TSV", Kind::Named, "TSV"},
        {"SELECT 1 -- FORMAT TSV", Kind::None, ""},
        {"SELECT 'x FORMAT TSV'", Kind::None, ""},
        {"SELECT 1 AS `FORMAT TSV`", Kind::None, ""},
        {"SELECT * FROM (SELECT 1 FORMAT TSV)", Kind::None, ""},
        {"SELECT * FROM (SELECT 1 FORMAT TSV) FORMAT JSON", Kind::Named, "JSON"},
        {"SELECT 1 AS format", Kind::None, ""},
        {"SELECT 1 AS format;", Kind::None, ""},
        {"SELECT 1 AS format FORMAT TSV", Kind::Named, "TSV"},
        {"SELECT format('{}', 'a')", Kind::None, ""},
        {"INSERT INTO t FORMAT TSV", Kind::None, ""},
        {"INSERT INTO t FORMAT TSV\n'\n", Kind::None, ""},
        // A column called format: not surely a clause.
        {"SELECT format FROM t", Kind::Unsure, ""},
        {"SELECT 1 FORMAT TSV FROM t", Kind::Unsure, ""},
        {"SELECT n AS format FROM t ORDER BY format DESC", Kind::Unsure, ""},
        {"SELECT n AS format FROM t ORDER BY format ASC;", Kind::Unsure, ""},
        {"SELECT n AS format FROM t ORDER BY format DESC SETTINGS max_threads = 1", Kind::Unsure,
         ""},
        {"SELECT n AS format FROM t ORDER BY format DESC FORMAT TSV", Kind::Named, "TSV"},
        // The server matches a format's name with its case.
        {"SELECT 1 FORMAT tsv", Kind::Unsure, ""},
        // What the server may read otherwise than this reading.
        {"SELECT 1 # x\nFORMAT TSV", Kind::Unsure, ""},
        {"SELECT $$a$$ FORMAT TSV", Kind::Unsure, ""},
        {"SELECT 1) FORMAT TSV", Kind::Unsure, ""},
    };
    for (const Case& c : cases) {
        const StatementFormat format = statement_format(c.sql);
        // The SQL is added to the message because the loop shares these two checks between rows.
        EXPECT_EQ(format.kind, c.kind) << c.sql;
        EXPECT_EQ(format.name, c.name) << c.sql;
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
