#pragma once

// Dependency ordering of named schema objects on top of the index ordering: names are numbered
// in byte order, so ties fall back to alphabetical order.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/sql/dependency_order.h"

namespace velmo::db::dependency {

// name -> the names it depends on; names outside the ordered list are ignored.
using NameDependencies = std::map<std::string, std::vector<std::string>>;

// Every name once, each after the listed names it depends on; a cycle is entered at its
// alphabetically first name.
std::vector<std::string> order_names(std::vector<std::string> names,
                                     const NameDependencies& dependencies);

// (index of dependent, index of dependency) when both names are known.
std::optional<DependencyPair> name_edge(const std::map<std::string, std::size_t>& index_of,
                                        const std::string& dependent,
                                        const std::string& dependency);

// The indices in [start, end) whose count of unmet dependencies is zero, ascending.
std::vector<std::size_t> ready_indices(std::span<const std::size_t> unmet, std::size_t start,
                                       std::size_t end);

}  // namespace velmo::db::dependency
