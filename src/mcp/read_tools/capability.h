#pragma once

// Finding the connection an AI tool names and opening its driver.

#include <expected>
#include <string>

#include "mcp/tools/tool_error.h"
#include "storage/connection_manager.h"
#include "storage/connection_record.h"

namespace velmo::mcp::capability {

// The stored SQL connection of that id opened to AI access.
std::expected<storage::StoredConnectionConfig, ToolError> find_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The tool error for a failure to open a driver.
ToolError ensure_unlocked(const storage::StorageError& error);

// The connection's logged driver.
std::expected<storage::DriverHandle, ToolError> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record);

}  // namespace velmo::mcp::capability
