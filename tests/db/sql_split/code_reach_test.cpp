#include "db/sql_split/code_reach.h"

#include <gtest/gtest.h>

namespace velmo::db::sql_split {
namespace {

// The read check's names go as array parameters, the server's array text form: what a literal
// could not hold plainly is refused as before, and the rest arrives exactly as written.
TEST(ReadCheckParams, NamesArriveAsWrittenAndDoubtfulOnesAreRefused) {
    struct Case {
        std::string_view statement;
        // words, calls, schemas, names; none: refused
        std::optional<std::vector<std::string>> arrays;
    };
    const Case cases[] = {
        {"SELECT 1", std::vector<std::string>{"{\"SELECT\"}", "{}", "{}", "{}"}},
        {"SELECT \"public\" . \"REMOTE\"('x')",
         std::vector<std::string>{"{\"REMOTE\",\"SELECT\",\"public\"}", "{\"REMOTE\"}",
                                  "{\"public\"}", "{\"REMOTE\"}"}},
        {"SELECT (t).of_row FROM t",
         std::vector<std::string>{"{\"FROM\",\"SELECT\",\"of_row\",\"t\"}",
                                  "{\"SELECT\",\"of_row\"}", "{}", "{}"}},
        {"SELECT \"a\"\"b\"()",
         std::vector<std::string>{"{\"SELECT\",\"a\\\"b\"}", "{\"a\\\"b\"}", "{}", "{}"}},
        {"SELECT \"{x,y}\" FROM t",
         std::vector<std::string>{"{\"FROM\",\"SELECT\",\"t\",\"{x,y}\"}", "{}", "{}", "{}"}},
        {"SELECT \"a'b\"()", std::nullopt},
        {"SELECT \"a\\b\"()", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto params = postgres_read_check_params(c.statement);
        ASSERT_EQ(params.has_value(), c.arrays.has_value()) << c.statement;
        if (!params) continue;
        ASSERT_EQ(params->size(), 5u) << c.statement;
        EXPECT_EQ(std::vector<std::string>(params->begin(), params->begin() + 4), *c.arrays)
            << c.statement;
    }
}

TEST(ReadCheckParams, OperatorRunsIncludeWhatTheTextSpells) {
    const auto params = postgres_read_check_params("SELECT 'a' OPERATOR(public.===) 'b', 1<~>2");
    ASSERT_TRUE(params);
    EXPECT_NE((*params)[4].find("\"===\""), std::string::npos) << (*params)[4];
    EXPECT_NE((*params)[4].find("\"<~>\""), std::string::npos) << (*params)[4];
    // OPERATOR(public.===) names its schema among the words.
    EXPECT_NE((*params)[0].find("\"public\""), std::string::npos) << (*params)[0];
}

// A refusal names what the check found only where the server's message shows where it ends.
TEST(ReadCheckFound, TheFindIsNamedOnlyWhereTheMessageShowsItWhole) {
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"invalid input syntax for type integer: \"velmo read check: found function "
         "public.f(text)\"",
         "function `public.f(text)`"},
        {"invalid input syntax for type integer: \"velmo read check: found relation "
         "\"a \"\"b\"\".\"c d\"\"",
         "relation `\"a \"\"b\"\".\"c d\"`"},
        // Another language's quotes: where the name ends is not certain.
        {"ungültige Eingabesyntax für Typ integer: »velmo read check: found function f()«",
         std::nullopt},
        {"invalid input syntax for type integer: \"velmo read check: found \"", std::nullopt},
        {"invalid input syntax for type integer: \"12a\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [message, found] : cases)
        EXPECT_EQ(postgres_read_check_found(message), found) << message;
}

}  // namespace
}  // namespace velmo::db::sql_split
