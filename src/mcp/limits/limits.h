#pragma once

// The user's limits on AI answers, one record per process, read afresh by every tool call.

#include <chrono>
#include <cstdint>
#include <optional>

namespace velmo::mcp::limits {

struct McpLimits {
    std::uint64_t max_rows = 200;
    std::uint64_t max_bytes = 262'144;
    std::uint64_t max_value_bytes = 4'096;
    std::chrono::seconds time_limit{30};
};

// A copy of the limits in force.
McpLimits read_limits();
// Applies the preferences; values outside the offered choices fall back to the defaults.
void apply_limits(std::uint64_t max_rows_preference, std::uint64_t timeout_secs_preference);

// The row limit of one run_select: the request can only lower it, and 0 gives 1.
std::uint64_t effective_max_rows(const McpLimits& limits, std::optional<std::uint64_t> asked);

}  // namespace velmo::mcp::limits
