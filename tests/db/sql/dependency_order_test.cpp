#include "db/sql/dependency_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace velmo::db::dependency {
namespace {

struct Case {
    std::string name;
    std::size_t n;
    std::vector<DependencyPair> pairs;
    std::vector<std::size_t> order;
};

TEST(DependencyOrder, OrdersByDependenciesThenLowestIndex) {
    const Case cases[] = {
        {"empty", 0, {}, {}},
        {"empty ignores out of range pairs", 0, {{1, 0}}, {}},
        {"no pairs keeps index order", 4, {}, {0, 1, 2, 3}},
        {"two-object cycle enters at lowest", 2, {{1, 0}, {0, 1}}, {0, 1}},
        {"chain through a later index", 3, {{2, 0}, {1, 2}}, {0, 2, 1}},
        {"self and duplicate pairs change nothing", 4, {{3, 3}, {1, 0}, {1, 0}}, {0, 1, 2, 3}},
        {"two dependents of one dependency", 3, {{0, 2}, {1, 2}}, {2, 0, 1}},
        {"pairs beyond n are ignored", 3, {{0, 5}, {7, 1}, {0, 2}}, {1, 2, 0}},
        {"view after both its tables", 4, {{0, 3}, {0, 1}}, {1, 2, 3, 0}},
        // 0, 1, 2 form a cycle; 3 is ready and goes first, then the cycle is entered at 0.
        {"ready objects before a cycle", 4, {{0, 2}, {1, 0}, {2, 1}}, {3, 0, 1, 2}},
        // Inside a cycle, a member waiting on an outside object still waits for it.
        {"cycle member waits for its other dependency", 4, {{1, 0}, {0, 1}, {1, 3}}, {2, 3, 0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(order_objects(c.n, c.pairs), c.order) << c.name;
        EXPECT_EQ(order_objects(c.n, std::span<const DependencyPair>(c.pairs)), c.order)
            << c.name << " (borrowed)";
    }
}

TEST(DependencyOrder, EveryObjectOnceInATangle) {
    // Every object depends on every other: all cycles, still each placed exactly once.
    const std::size_t n = 40;
    std::vector<DependencyPair> pairs;
    for (std::size_t a = 0; a < n; ++a)
        for (std::size_t b = 0; b < n; ++b) pairs.emplace_back(a, b);
    auto order = order_objects(n, pairs);
    ASSERT_EQ(order.size(), n);
    std::sort(order.begin(), order.end());
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace velmo::db::dependency
