/*
 * Puts dependencies before the objects that need them by repeatedly taking an object with no open
 * dependency (Kahn's algorithm). Pairs are filtered first and then counted per dependent, and a
 * sorted set hands out the lowest ready index.
 */
#include "db/sql/dependency_order.h"

#include <algorithm>
#include <cstdint>
#include <set>

namespace velmo::db::dependency {

std::vector<std::size_t> order_objects(std::size_t n, std::vector<DependencyPair> pairs) {
    // An index of n or more would reach outside the vectors below, and a self pair would keep its
    // object from becoming ready.
    std::erase_if(pairs, [n](const DependencyPair& p) {
        return p.first == p.second || p.first >= n || p.second >= n;
    });
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());

    std::vector<std::size_t> in_degree(n, 0);
    std::vector<std::vector<std::size_t>> dependents(n);
    for (const auto& [dependent, dependency] : pairs) {
        ++in_degree[dependent];
        dependents[dependency].push_back(dependent);
    }

    std::set<std::size_t> ready;
    for (std::size_t i = 0; i < n; ++i)
        if (in_degree[i] == 0) ready.insert(i);

    std::vector<std::uint8_t> emitted(n, 0);
    std::vector<std::size_t> order;
    order.reserve(n);
    // Every index below this one is already emitted, so the cycle-breaking scan never restarts.
    std::size_t lowest_unemitted = 0;
    while (order.size() < n) {
        std::size_t next;
        if (!ready.empty()) {
            next = *ready.begin();
            ready.erase(ready.begin());
        } else {
            while (emitted[lowest_unemitted]) ++lowest_unemitted;
            // With pairs (0,1), (1,0) and (2,0) nothing is ready, so 0 goes first and frees 1 and
            // 2.
            next = lowest_unemitted;
        }
        emitted[next] = 1;
        order.push_back(next);
        for (std::size_t dependent : dependents[next]) {
            // An object forced out of a cycle still has open dependencies; without this check it
            // could become ready later and be placed twice.
            if (emitted[dependent]) continue;
            if (in_degree[dependent] > 0 && --in_degree[dependent] == 0) ready.insert(dependent);
        }
    }
    return order;
}

std::vector<std::size_t> order_objects(std::size_t n, std::span<const DependencyPair> pairs) {
    return order_objects(n, std::vector<DependencyPair>(pairs.begin(), pairs.end()));
}

}  // namespace velmo::db::dependency
