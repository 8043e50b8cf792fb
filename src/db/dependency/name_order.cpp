/*
 * Numbers the sorted names, turns name dependencies into index pairs for order_objects, and maps
 * the positions it returns back to names. ready_indices stands apart from that path and works only
 * on the counts it is given.
 */
#include "db/dependency/name_order.h"

#include <algorithm>

namespace velmo::db::dependency {

std::vector<std::string> order_names(std::vector<std::string> names,
                                     const NameDependencies& dependencies) {
    // Sorting comes before numbering because the indices are positions in this vector: for {"b",
    // "a"} with b needing a, a is 0, b is 1 and the pair is {1, 0}.
    std::sort(names.begin(), names.end());
    std::map<std::string, std::size_t> index_of;
    for (std::size_t i = 0; i < names.size(); ++i) index_of.emplace(names[i], i);

    std::vector<DependencyPair> pairs;
    for (const auto& [dependent, needs] : dependencies)
        for (const std::string& dependency : needs)
            if (auto edge = name_edge(index_of, dependent, dependency)) pairs.push_back(*edge);

    std::vector<std::string> ordered;
    ordered.reserve(names.size());
    for (std::size_t index : order_objects(names.size(), std::move(pairs)))
        ordered.push_back(names[index]);
    return ordered;
}

std::optional<DependencyPair> name_edge(const std::map<std::string, std::size_t>& index_of,
                                        const std::string& dependent,
                                        const std::string& dependency) {
    const auto from = index_of.find(dependent);
    const auto to = index_of.find(dependency);
    if (from == index_of.end() || to == index_of.end()) return std::nullopt;
    return DependencyPair{from->second, to->second};
}

std::vector<std::size_t> ready_indices(std::span<const std::size_t> unmet, std::size_t start,
                                       std::size_t end) {
    std::vector<std::size_t> ready;
    // An end past the span is cut off: counts {0, 2, 0} with range [0, 9) give 0 and 2.
    for (std::size_t i = start; i < end && i < unmet.size(); ++i)
        if (unmet[i] == 0) ready.push_back(i);
    return ready;
}

}  // namespace velmo::db::dependency
