#pragma once

// Views in an order in which each comes after the views it reads: DuckDB keeps no dependencies
// between views, so a view reads another when its text names it.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velmo::db::duckdb {

// The name stands in the text as a whole word (ASCII letters compared without case) or quoted.
bool mentions_name(std::string_view text, std::string_view name);

// Positions of the views in creation order; ties keep the given order.
std::vector<std::size_t> view_creation_order(const std::vector<std::string>& names,
                                             const std::vector<std::string>& definitions);

}  // namespace velmo::db::duckdb
