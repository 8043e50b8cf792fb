/*
 * Bounds the wait a caller asks for: 90 becomes 60, while 0 stays 0.
 */
#include "mcp/tools/change_request.h"

#include <algorithm>

namespace velmo::mcp::tools {

std::chrono::seconds change_wait(std::optional<std::uint64_t> wait_seconds) {
    constexpr std::uint64_t kLongest = 60;
    return std::chrono::seconds(std::min(wait_seconds.value_or(30), kLongest));
}

}  // namespace velmo::mcp::tools
