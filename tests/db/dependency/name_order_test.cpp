/*
 * Checks the ordering of names by their dependencies and two helpers that work on indices. The map
 * lists under a name what it needs, and what is needed comes first.
 */
#include "db/dependency/name_order.h"

#include <gtest/gtest.h>

namespace velmo::db::dependency {
namespace {

TEST(OrderNames, DependenciesFirstThenAlphabetical) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string name;
        Names names;
        NameDependencies dependencies;
        Names ordered;
    };
    // In the chain a needs b and b needs c, which gives c, b, a. A cycle cannot be satisfied, so x
    // goes first by name. Capitals sort before small letters, as their bytes are lower.
    const Case cases[] = {
        {"b after c", {"b", "a", "c"}, {{"b", {"c"}}}, {"a", "c", "b"}},
        {"unlisted dependency ignored", {"b", "a"}, {{"a", {"x"}}}, {"a", "b"}},
        {"unlisted dependent ignored", {"b", "a"}, {{"x", {"a"}}}, {"a", "b"}},
        {"cycle entered alphabetically", {"y", "x"}, {{"x", {"y"}}, {"y", {"x"}}}, {"x", "y"}},
        {"chain", {"a", "b", "c"}, {{"a", {"b"}}, {"b", {"c"}}}, {"c", "b", "a"}},
        {"self dependency", {"b", "a"}, {{"a", {"a"}}}, {"a", "b"}},
        {"byte order", {"b", "B", "a"}, {}, {"B", "a", "b"}},
        {"empty", {}, {{"a", {"b"}}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(order_names(c.names, c.dependencies), c.ordered) << c.name;
}

TEST(NameEdge, BothNamesMustBeKnown) {
    const std::map<std::string, std::size_t> index_of{{"a", 0}, {"b", 1}};
    // The pair keeps the order of the arguments: b is 1, a is 0.
    EXPECT_EQ(name_edge(index_of, "b", "a"), (DependencyPair{1, 0}));
    EXPECT_EQ(name_edge(index_of, "b", "x"), std::nullopt);
    EXPECT_EQ(name_edge(index_of, "x", "a"), std::nullopt);
}

TEST(ReadyIndices, ZeroCountsWithinTheRange) {
    const std::vector<std::size_t> unmet{0, 2, 0, 0, 1, 0};
    EXPECT_EQ(ready_indices(unmet, 0, 6), (std::vector<std::size_t>{0, 2, 3, 5}));
    EXPECT_EQ(ready_indices(unmet, 1, 4), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(ready_indices(unmet, 4, 4), std::vector<std::size_t>{});
    // An end beyond the list is cut to its size, so 99 acts as 6.
    EXPECT_EQ(ready_indices(unmet, 3, 99), (std::vector<std::size_t>{3, 5}));
}

}  // namespace
}  // namespace velmo::db::dependency
