/*
 * Checks when a line holding just a favourite's keyword is replaced after Enter, and which part of
 * the text the replacement covers. Each case gives text, cursor and connection to
 * keyword_expansion and compares the range it returns.
 */
#include "library/keyword_expansion.h"

#include <gtest/gtest.h>

namespace velmo::library {
namespace {

TEST(KeywordExpansionRule, ReplacesAKeywordLineAfterEnter) {
    std::vector<SavedQuery> favorites(2);
    favorites[0].keyword = "active";
    favorites[0].sql = "SELECT * FROM users WHERE active";
    favorites[1].keyword = "mine";
    favorites[1].connection_id = "A";
    favorites[1].sql = "SELECT 1";
    const struct {
        std::string text;
        std::size_t cursor;
        std::optional<std::string> connection;
        // Byte offsets, or nullopt for no expansion. "SELECT 1;\n" takes 10 bytes, so the second
        // case runs from 10, before the indentation, to the cursor at 23.
        std::optional<std::pair<std::size_t, std::size_t>> range;
    } cases[] = {
        {"active\n", 7, std::nullopt, std::pair<std::size_t, std::size_t>{0, 7}},
        {"SELECT 1;\n  active  \n  ", 23, std::nullopt,
         std::pair<std::size_t, std::size_t>{10, 23}},
        {"active more\n", 12, std::nullopt, std::nullopt},
        {"active\nx", 8, std::nullopt, std::nullopt},
        {"", 0, std::nullopt, std::nullopt},
        {"active", 6, std::nullopt, std::nullopt},
        {"mine\n", 5, std::string("B"), std::nullopt},
        {"mine\n", 5, std::string("A"), std::pair<std::size_t, std::size_t>{0, 5}},
        {"ACTIVE\n", 7, std::nullopt, std::pair<std::size_t, std::size_t>{0, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto found = keyword_expansion(c.text, c.cursor, favorites, c.connection);
        ASSERT_EQ(found.has_value(), c.range.has_value());
        // Nothing was expected and nothing found, so there is no range to read.
        if (!found) continue;
        EXPECT_EQ(found->from, c.range->first);
        EXPECT_EQ(found->to, c.range->second);
    }
}

}  // namespace
}  // namespace velmo::library
