#pragma once

// `velmo --mcp`: an MCP server on standard input and output that forwards every line to the
// running program's endpoint, answers what it can while the program is away, and starts the
// program for a tool call when the user allows AI tools.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "mcp/bridge/launch.h"

namespace velmo::mcp::bridge {

struct BridgeOptions {
    std::optional<std::filesystem::path> endpoint;  // none: the program counts as unreachable
    LaunchTarget launch;
    std::function<bool()> mcp_enabled;  // the preferences allow AI tools
    // How long a started program may take to open its endpoint: attempts × pause.
    int start_attempts = 80;
    std::chrono::milliseconds start_pause{250};
};

// Runs until standard input ends or standard output fails; the process exit code.
int run_bridge(int input, int output, const BridgeOptions& options);

}  // namespace velmo::mcp::bridge
