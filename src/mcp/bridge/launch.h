#pragma once

// Starting the program for an AI tool's call, with a lock file through which several bridges
// leave the start to the first of them.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velmo::mcp::bridge {

struct LaunchTarget {
    std::optional<std::filesystem::path> executable;  // this program
    std::optional<std::filesystem::path> lock_path;   // "mcp-launch.lock" in the data folder
};

// A lock younger than this is another bridge's start in progress.
inline constexpr std::chrono::seconds kFreshLock{30};

// Starts the program unless another bridge holds a fresh lock; success covers both.
std::expected<void, std::string> launch_app(const LaunchTarget& target);

}  // namespace velmo::mcp::bridge
