#pragma once

// Rewrites a simple UPDATE or DELETE into the query that counts the rows it would touch.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmo::db::estimate {

// "SELECT COUNT(*) FROM {target}" plus " {WHERE part}" when there is one; nothing when the
// statement is not simple enough for the count to match (joins, several tables, row limits,
// RETURNING, WHERE CURRENT OF, ...).
std::optional<std::string> count_query(std::uint8_t dialect, std::string_view statement);

bool contains_comma(std::string_view text);

}  // namespace velmo::db::estimate
