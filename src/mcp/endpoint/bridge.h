#pragma once

// `velmo --mcp`: joins an AI tool's standard input and output to the running program's endpoint.

#include <filesystem>

namespace velmo::mcp::endpoint {

// Relays lines both ways until either side ends; the exit code of the bridge process.
int run_bridge(int input, int output, const std::filesystem::path& endpoint);

}  // namespace velmo::mcp::endpoint
