/*
 * Pins down the static word lists and the quoting rules that completion uses for each SQL dialect.
 * The tests check whole-word keyword lookup, the exact size and end entries of the keyword and
 * function lists, and how a name is written when it needs quotes. List sizes are fixed numbers, so
 * adding or removing a word means changing the count here as well.
 */
#include "db/sql/completion/keywords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace velmo::db::sql::completion {
namespace {

constexpr SqlDialect My = 0, Pg = 1, Lite = 2, Duck = 3, Ch = 4, Ms = 5;

TEST(CompletionKeywords, CommonKeywordTest) {
    // Lookup ignores case but compares the whole word: "Select" matches, while "selects" and
    // "SELECT " with its trailing blank do not.
    for (auto word : {"select", "Select", "AUTO_INCREMENT", "with", "ADD"})
        EXPECT_TRUE(is_common_keyword(word)) << word;
    for (auto word : {"lateral", "", "selects", "users", "SELECT "})
        EXPECT_FALSE(is_common_keyword(word)) << word;
}

TEST(CompletionKeywords, ListsPerDialect) {
    struct Case {
        SqlDialect dialect;
        std::size_t count;
        std::string_view first, last;
    };
    const Case cases[] = {{My, 98, "ADD", "WITH"},         {Pg, 100, "ADD", "VACUUM"},
                          {Lite, 101, "ADD", "WITHOUT"},   {Duck, 126, "ADD", "UNPIVOT"},
                          {Ch, 106, "ADD", "WITH TOTALS"}, {Ms, 94, "ADD", "UNPIVOT"}};
    for (const auto& c : cases) {
        const auto words = keywords_for_dialect(c.dialect);
        EXPECT_EQ(words.size(), c.count) << int(c.dialect);
        EXPECT_EQ(words.front(), c.first);
        EXPECT_EQ(words.back(), c.last);
        // A set drops repeats, so its size equals the list's size only when no word occurs twice.
        EXPECT_EQ(std::set(words.begin(), words.end()).size(), words.size()) << "no duplicates";
    }
    const auto ms = keywords_for_dialect(Ms);
    EXPECT_EQ(ms[ms.size() - 2], "TOP");
    EXPECT_EQ(std::count(ms.begin(), ms.end(), "USE"), 0);
    const auto my = keywords_for_dialect(My);
    EXPECT_TRUE(std::is_sorted(my.begin(), my.end())) << "the common list is in byte order";
}

TEST(CompletionKeywords, FunctionLists) {
    EXPECT_EQ(functions_for_dialect(My).size(), 56u);
    EXPECT_EQ(functions_for_dialect(Pg).size(), 43u);
    EXPECT_EQ(functions_for_dialect(Lite).size(), 37u);
    EXPECT_EQ(functions_for_dialect(Duck).size(), 162u);
    EXPECT_EQ(functions_for_dialect(Ms).size(), 34u);
    // The list holds both spellings of this name, so folding case while removing duplicates would
    // lose one and change the count of 46.
    const auto ch = functions_for_dialect(Ch);
    EXPECT_EQ(ch.size(), 46u);
    EXPECT_NE(std::find(ch.begin(), ch.end(), "LENGTH"), ch.end());
    EXPECT_NE(std::find(ch.begin(), ch.end(), "length"), ch.end());
}

TEST(CompletionKeywords, QuotingPerDialect) {
    struct Case {
        SqlDialect dialect;
        std::string_view name, inserted;
    };
    // Quoting depends on the dialect: Pg quotes "Users" for its capital, My leaves it bare. Inside
    // the quotes only the closing character is doubled, so a]b becomes [a]]b].
    const Case cases[] = {
        {Pg, "users", "users"},       {Pg, "Users", "\"Users\""},
        {Pg, "user", "\"user\""},     {Pg, "order", "\"order\""},
        {Pg, "my$col", "\"my$col\""}, {My, "my$col", "my$col"},
        {My, "Users", "Users"},       {My, "order", "`order`"},
        {My, "2fa", "`2fa`"},         {Ms, "top", "[top]"},
        {Ch, "ttl", "`ttl`"},         {Lite, "rowid", "\"rowid\""},
        {Duck, "map", "\"map\""},     {Pg, "", "\"\""},
        {Pg, "_x1", "_x1"},           {Pg, "a\"b", "\"a\"\"b\""},
        {Ms, "a]b", "[a]]b]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_if_needed(c.dialect, c.name), c.inserted)
            << int(c.dialect) << " " << c.name;
    // Blanks, dots, hyphens and non-ASCII letters force quotes in all six dialects. Only the
    // difference from the bare name is checked, since the quote character varies.
    for (SqlDialect d : {My, Pg, Lite, Duck, Ch, Ms})
        for (auto name : {"first name", "a.b", "a-b", "caf\xC3\xA9"})
            EXPECT_NE(quote_if_needed(d, name), name) << int(d) << " " << name;
}

}  // namespace
}  // namespace velmo::db::sql::completion
