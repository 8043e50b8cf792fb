#include "main/launch_mode.h"

namespace velmo::main {

LaunchMode select_launch_mode(std::span<const char* const> argv) {
    if (argv.size() >= 2 && argv[1] && std::string_view(argv[1]) == "--mcp")
        return LaunchMode::McpBridge;
    return LaunchMode::Window;
}

}  // namespace velmo::main
