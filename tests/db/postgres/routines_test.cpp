/*
 * Tests how one routine is chosen among overloads that share a name. The CockroachDB helpers work
 * on plain text: split_arguments cuts an argument list, matches_overload compares the types in a
 * CREATE statement with the wanted ones, and pick_overload selects a row or reports that it cannot
 * tell. The last test asks a live server for definitions through routine_definition.
 */
#include "db/postgres/routines.h"

#include <gtest/gtest.h>

#include "catalogue_fixture.h"

namespace velmo::db::postgres {
namespace {

using driver::RoutineInfo;
using driver::RoutineKind;
using testing::CatalogueTest;

TEST(SplitArguments, SplitsAtTopLevelCommas) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    };
    // Commas inside parentheses do not split, so numeric(10, 2) stays whole. Blank text gives no
    // pieces, yet an empty place between two commas is kept as an empty piece.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"a, (b, c)", {"a", "(b, c)"}},
        {"integer, numeric(10, 2)", {"integer", "numeric(10, 2)"}},
        {"a,,b", {"a", "", "b"}},
        {"a)), b", {"a))", "b"}},  // stray closers never make the depth negative
    };
    for (const Case& c : cases) EXPECT_EQ(cockroach::split_arguments(c.text), c.pieces) << c.text;
}

TEST(MatchesOverload, ComparesReducedParameterTypes) {
    struct Case {
        std::string statement;
        std::vector<std::string> wanted;
        bool matches;
    };
    // The statement's types are reduced before comparing: STRING becomes text, and DECIMAL(10, 2)
    // becomes numeric without its precision. The wanted types must already be in that form, so
    // "decimal" does not match. A statement without a parameter list never matches, even when no
    // types are wanted.
    const Case cases[] = {
        {"CREATE PROCEDURE p(a INT8)\n\tLANGUAGE SQL", {"int8"}, true},
        {"CREATE PROCEDURE p(a STRING)\r\nAS", {"text"}, true},
        {"CREATE PROCEDURE p(x DECIMAL(10, 2))", {"numeric"}, true},
        {"CREATE PROCEDURE p(x DECIMAL(10, 2))", {"decimal"}, false},
        {"CREATE PROCEDURE p(a INT8, b STRING)", {"int8"}, false},
        {"CREATE PROCEDURE p()", {}, true},
        {"CREATE PROCEDURE p", {}, false},
        {"", {}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cockroach::matches_overload({"p", c.statement}, c.wanted), c.matches)
            << c.statement;
    }
}

TEST(PickOverload, OneRowOrExactlyOneMatch) {
    const std::vector<cockroach::OverloadRow> two{{"p", "CREATE PROCEDURE p(a INT8)\nAS $$ $$"},
                                                  {"p", "CREATE PROCEDURE p(a STRING)\nAS $$ $$"}};
    EXPECT_EQ(cockroach::pick_overload(two, "p", "text"), two[1].create_statement);
    EXPECT_EQ(cockroach::pick_overload(two, "p", "int8"), two[0].create_statement);
    auto none = cockroach::pick_overload(two, "p", "bool");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().display(),
              "Query failed: cannot tell which overload of p(bool) to show");
    // Two rows that both match are as ambiguous as none, so the result is an error rather than the
    // first row.
    const std::vector<cockroach::OverloadRow> same{two[0], two[0]};
    EXPECT_FALSE(cockroach::pick_overload(same, "p", "int8"));
    const std::vector<cockroach::OverloadRow> one{two[0]};
    // A single row is returned without comparing types, so even an unknown type name finds it.
    EXPECT_EQ(cockroach::pick_overload(one, "p", "whatever"), two[0].create_statement);
}

TEST_F(CatalogueTest, RoutineDefinitionPicksTheOverload) {
    exec("CREATE FUNCTION f(a integer) RETURNS int LANGUAGE sql AS 'SELECT a'");
    exec("CREATE FUNCTION f(a text) RETURNS text LANGUAGE sql AS 'SELECT a'");
    exec("CREATE PROCEDURE p() LANGUAGE sql AS 'SELECT 1'");
    // The arguments include the parameter name, "a integer", not just the type.
    auto integer = catalog::routine_definition(connection, schema,
                                               {"f", "a integer", RoutineKind::Function}, false);
    ASSERT_TRUE(integer) << integer.error().display();
    EXPECT_NE(integer->find("f(a integer)"), std::string::npos) << *integer;
    // The word text occurs only in the other overload, so finding it would mean that the wrong
    // function was read.
    EXPECT_EQ(integer->find("text"), std::string::npos) << *integer;

    auto procedure = catalog::routine_definition(
        connection, schema, {"p", std::nullopt, RoutineKind::Procedure}, false);
    ASSERT_TRUE(procedure) << procedure.error().display();
    EXPECT_NE(procedure->find("CREATE OR REPLACE PROCEDURE"), std::string::npos);

    // Absent arguments mean an empty parameter list, as with p above. Both f functions take a
    // parameter, so neither may be returned in place of f().
    auto missing = catalog::routine_definition(connection, schema,
                                               {"f", std::nullopt, RoutineKind::Function}, false);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "Query failed: f() does not exist");
}

}  // namespace
}  // namespace velmo::db::postgres
