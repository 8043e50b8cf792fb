#pragma once

// Finding the connection an AI tool names and opening its driver.

#include <expected>
#include <optional>
#include <string>

#include "mcp/tools/tool_error.h"
#include "storage/connection_manager.h"
#include "storage/connection_record.h"

namespace velmo::mcp {
// CONNECTION_NOT_FOUND: what a hidden and a missing connection both answer.
ToolError connection_not_found();
}  // namespace velmo::mcp

namespace velmo::mcp::capability {

// The stored connection of that id (exact) unless its AI access is off.
std::expected<storage::StoredConnectionConfig, ToolError> lookup_ai_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The same, kept to the kinds a tool serves: SQL kinds; Redis, Valkey and MongoDB; Redis and
// Valkey; MongoDB.
std::expected<storage::StoredConnectionConfig, ToolError> find_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);
std::expected<storage::StoredConnectionConfig, ToolError> find_command_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);
std::expected<storage::StoredConnectionConfig, ToolError> find_redis_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);
std::expected<storage::StoredConnectionConfig, ToolError> find_mongo_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The tool error for a failure to open a driver.
ToolError ensure_unlocked(const storage::StorageError& error);

// The connection's logged driver.
std::expected<storage::DriverHandle, ToolError> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record);

}  // namespace velmo::mcp::capability
