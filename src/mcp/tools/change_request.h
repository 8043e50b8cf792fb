#pragma once

// A change an AI tool asks for, handed to the proposal path, which checks it again, waits for the
// user's decision and answers the proposal's status.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mcp/tools/tool_error.h"

namespace velmo::mcp::tools {

enum class ChangeKind : std::uint8_t { SqlStatements = 0, RedisCommand = 1, MongoStatement = 2 };

struct ChangeRequest {
    ChangeKind kind = ChangeKind::SqlStatements;
    // SQL statements, or the one MongoDB statement; for Redis the one command's arguments.
    std::vector<std::string> statements;
    std::string connection_id;
    std::string reason;  // may be empty
    // For Redis the database number in decimal.
    std::optional<std::string> database;
    bool dangerous = false;
    std::chrono::seconds wait{30};
};

using SubmitChange = std::function<ToolOutcome(ChangeRequest, const CancelSignal&)>;

// The wait a caller asked for: 30 seconds when absent, at most 60.
std::chrono::seconds change_wait(std::optional<std::uint64_t> wait_seconds);

}  // namespace velmo::mcp::tools
