#include "lib/fuzzy/fuzzy_score.h"

#include <gtest/gtest.h>

namespace velmo::lib {
namespace {

TEST(FuzzyScore, MatchesInOrderAndScoresPlacesAndRuns) {
    struct Case {
        std::string_view query;
        std::string_view candidate;
        std::vector<std::size_t> positions;
        std::int32_t score;
    };
    const Case cases[] = {
        {"", "anything", {}, 0},
        {"", "", {}, 0},
        {"AB", "ab", {0, 1}, 18},
        {"ab", "ab", {0, 1}, 18},
        {"abc", "abc", {0, 1, 2}, 27},
        {"abcd", "abcd", {0, 1, 2, 3}, 41},
        {"ab", "a_b", {0, 2}, 22},
        {"sv", "SqlView", {0, 3}, 18},
        {"ord", "orders", {0, 1, 2}, 24},
        {"ord", "order_id", {0, 1, 2}, 22},
        {"ord", "order_items", {0, 1, 2}, 19},
        {"oi", "order_items", {0, 6}, 14},
        {"ab", "aab", {0, 2}, 12},  // greedy: the first a, not the better one
        {"a", "xa", {1}, -2},
        {"a", "x.a", {2}, 7},
        {"a", "x-a", {2}, 7},
        // Positions count characters, not bytes.
        {"é", "café", {3}, -4},
        {"É", "xé", {1}, -2},
        {"v", "tableÉVents", {6}, -11},  // É is not lower-case: no change bonus
        {"b", "éB", {1}, 8},             // é is lower-case, B upper: a change
    };
    for (const auto& c : cases) {
        const auto match = fuzzy_score(c.query, c.candidate);
        ASSERT_TRUE(match) << c.query << " / " << c.candidate;
        EXPECT_EQ(match->positions, c.positions) << c.query << " / " << c.candidate;
        EXPECT_EQ(match->score, c.score) << c.query << " / " << c.candidate;
    }
}

TEST(FuzzyScore, RefusesWhatIsNotThereInOrder) {
    struct Case {
        std::string_view query;
        std::string_view candidate;
    };
    const Case cases[] = {
        {"x", "abc"}, {"ba", "ab"}, {"a", ""}, {" ", "orders"}, {"abcd", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(fuzzy_score(c.query, c.candidate)) << c.query << " / " << c.candidate;
}

TEST(FuzzyScore, ShorterNamesRankHigherOnEqualBonuses) {
    EXPECT_GT(fuzzy_score("ord", "orders")->score, fuzzy_score("ord", "order_id")->score);
    EXPECT_GT(fuzzy_score("ab", "a_b")->score, fuzzy_score("ab", "ab")->score);
}

TEST(FuzzyScore, WholeStringLowerCasing) {
    // A closing capital sigma lowers to the final sigma, which only the final form matches.
    EXPECT_TRUE(fuzzy_score("\u03c2", "\u039f\u0394\u039f\u03a3"));
    EXPECT_FALSE(fuzzy_score("\u03c3", "\u039f\u03a3"));
    // A capital I with a dot lowers to two characters; positions count the lowered ones.
    const auto dotted = fuzzy_score("x", "\u0130x");
    ASSERT_TRUE(dotted);
    EXPECT_EQ(dotted->positions, std::vector<std::size_t>{2});
    // Bytes that are not UTF-8 count as one replacement character each and do not fail.
    EXPECT_TRUE(fuzzy_score("a", std::string_view("\xff\xfe"
                                                  "a",
                                                  3)));
}

}  // namespace
}  // namespace velmo::lib
