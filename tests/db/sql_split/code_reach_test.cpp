#include "db/sql_split/code_reach.h"

#include <fmt/format.h>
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

// A refusal names what the check found only where the server's message shows it whole and plain:
// the name is anyone's choice, and the refusal is Velmo's own text. A message without the find is
// not a refusal at all.
TEST(ReadCheckFound, TheFindIsNamedOnlyWhereTheMessageShowsItWholeAndPlain) {
    const auto message = [](std::string_view find) {
        return fmt::format("invalid input syntax for type integer: \"velmo read check: found {}\"",
                           find);
    };
    const std::string long_name(81, 'a');
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {message("function public.f(text)"), "function `public.f(text)`"},
        {message("relation \"a \"\"b\"\".\"c d\""), "relation `\"a \"\"b\"\".\"c d\"`"},
        {message("type " + std::string(80, 'a')), "type `" + std::string(80, 'a') + "`"},
        // Another language's quotes: where the name ends is not certain.
        {"ungültige Eingabesyntax für Typ integer: »velmo read check: found function f()«", ""},
        {message(""), ""},
        {message("function "), ""},
        {message("function " + long_name), ""},
        {message("function \"a`b\"()"), ""},
        {message("function \"a\nb\"()"), ""},
        {message("function \"a\tb\"()"), ""},
        {message("function \"\xc3\x84"
                 "fn\"()"),
         ""},
        {message("function \"\xff\"()"), ""},
        {message("nothing; the read is safe x"), ""},
        // Not the check's find: its own failure, not a refusal.
        {"invalid input syntax for type integer: \"12a\"", std::nullopt},
        {"malformed array literal: \"{\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, found] : cases)
        EXPECT_EQ(postgres_read_check_found(text), found) << text;
}

// "@" and "#" are operator characters wherever they stand, also where a word ends or begins.
TEST(ReadCheckParams, OperatorRunsHoldAtAndHash) {
    const struct {
        std::string_view statement;
        std::string_view run;
        std::string_view word = {};
    } cases[] = {
        {"SELECT 1@~@2", "@~@"},
        {"SELECT a@#@b", "@#@"},
        {"SELECT x~~@y", "~~@"},
        {"SELECT @-@a", "@-@", "a"},
        {"SELECT @@version", "@@", "version"},
        {"SELECT 1 OPERATOR(public.@#@) 2", "@#@", "public"},
        {"SELECT 1 OPERATOR(\"ops\".@~@) 2", "@~@", "ops"},
        {"SELECT 1 OPERATOR(ops./**/@~@) 2", "@~@", "ops"},
        {"SELECT @f(1)", "@", "f"},
    };
    for (const auto& c : cases) {
        const auto params = postgres_read_check_params(c.statement);
        ASSERT_TRUE(params) << c.statement;
        EXPECT_NE((*params)[4].find(fmt::format("\"{}\"", c.run)), std::string::npos)
            << c.statement << ": " << (*params)[4];
        if (!c.word.empty()) {
            EXPECT_NE((*params)[0].find(fmt::format("\"{}\"", c.word)), std::string::npos)
                << c.statement << ": " << (*params)[0];
        }
    }
    // A function after a prefix operator is a call of its own name.
    const auto called = postgres_read_check_params("SELECT @f(1)");
    ASSERT_TRUE(called);
    EXPECT_EQ((*called)[1], "{\"f\"}");
}

}  // namespace
}  // namespace velmo::db::sql_split
