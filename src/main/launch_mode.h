#pragma once

#include <span>
#include <string_view>

namespace velmo::main {

enum class LaunchMode { Window, McpBridge };

// Only the first argument after the program path counts, and only when it is exactly "--mcp".
LaunchMode select_launch_mode(std::span<const char* const> argv);

}  // namespace velmo::main
