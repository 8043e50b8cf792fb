#pragma once

#include <cstdint>

namespace velmo::db::sql_split {

// What the statement does with what it reaches: a change writes (triggers, rules, defaults,
// checks and cascades run, a view is written through); a read only reads (a view's definition and
// a policy run, nothing that fires on a write).
enum class Reach : std::uint8_t { Change, Read };

}  // namespace velmo::db::sql_split
