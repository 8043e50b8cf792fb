/*
 * Keeps one process-wide limits record behind a reader-writer lock. Applying preferences builds a
 * whole new record and puts it in place under the exclusive lock, while readers copy it under the
 * shared one, so that no tool call sees half an update.
 */
#include "mcp/limits/limits.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace velmo::mcp::limits {
namespace {
std::shared_mutex& lock() {
    static std::shared_mutex m;
    return m;
}
McpLimits& current() {
    static McpLimits limits;
    return limits;
}
}  // namespace

McpLimits read_limits() {
    std::shared_lock read(lock());
    return current();
}

void apply_limits(std::uint64_t max_rows, std::uint64_t timeout_secs) {
    // Starts from the defaults, not from the record in force: asking for 250 rows gives 200.
    McpLimits next;
    if (max_rows == 50 || max_rows == 100 || max_rows == 500 || max_rows == 1000)
        next.max_rows = max_rows;
    if (timeout_secs == 10 || timeout_secs == 30 || timeout_secs == 60 || timeout_secs == 120)
        next.time_limit = std::chrono::seconds(timeout_secs);
    std::unique_lock write(lock());
    current() = next;
}

std::uint64_t effective_max_rows(const McpLimits& limits, std::optional<std::uint64_t> asked) {
    if (!asked) return limits.max_rows;
    return std::clamp<std::uint64_t>(*asked, 1, limits.max_rows);
}

}  // namespace velmo::mcp::limits
