#pragma once

// How deep a JSON text nests, judged before it is read: the values the program and the bridge
// read are copied and written by recursion, so a line nested without bound would end the process.

#include <cstddef>
#include <string_view>

namespace velmo::mcp {

// Far past any message of the protocol, well within a thread's stack.
inline constexpr std::size_t kJsonDepthLimit = 512;

// Whether `text` opens more than `limit` arrays and objects inside one another (strings skipped).
bool nests_deeper_than(std::string_view text, std::size_t limit = kJsonDepthLimit);

}  // namespace velmo::mcp
