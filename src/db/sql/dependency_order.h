#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace velmo::db::dependency {

// (dependent, dependency): `dependent` must be created after `dependency`.
using DependencyPair = std::pair<std::size_t, std::size_t>;

// Creation order of objects 0..n-1. Callers number their objects in the order they want ties
// resolved; among ready objects the lowest index comes first. Never fails: self, duplicate and
// out-of-range pairs are ignored and a cycle is entered at its lowest index, so every object is
// placed exactly once.
std::vector<std::size_t> order_objects(std::size_t n, std::span<const DependencyPair> pairs);
std::vector<std::size_t> order_objects(std::size_t n, std::vector<DependencyPair> pairs);

}  // namespace velmo::db::dependency
