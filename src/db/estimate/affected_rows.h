#pragma once

// Runs the counting query of a proposed UPDATE or DELETE to tell how many rows it would touch.

#include <cstdint>
#include <optional>
#include <string_view>

#include "db/driver/driver.h"

namespace velmo::db::estimate {

// The row count, or nothing when the statement has no counting query or the count cannot be read.
// The count runs on a read-only session: its WHERE may call functions that write, and nothing may
// change before the user has approved the statement.
std::optional<std::uint64_t> estimate_affected_rows(const driver::Driver& driver,
                                                    std::uint8_t dialect,
                                                    std::string_view statement);

}  // namespace velmo::db::estimate
