#include "mcp/read_tools/capability.h"

#include "storage/connection_file.h"
#include "storage/driver_opening.h"

namespace velmo::mcp {

ToolError connection_not_found() {
    return tool_error("CONNECTION_NOT_FOUND", "No AI-accessible connection has this id.");
}

}  // namespace velmo::mcp

namespace velmo::mcp::capability {
namespace {

using storage::DbKind;

bool is_key_value(DbKind kind) {
    return kind == DbKind::Redis || kind == DbKind::Valkey;
}

ToolError use_sql_tools() {
    return tool_error("WRONG_KIND", "Use run_select for SQL connections.");
}

}  // namespace

std::expected<storage::StoredConnectionConfig, ToolError> lookup_ai_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto stored = storage::load_connections(manager.path());
    if (!stored) return std::unexpected(internal_error(stored.error()));
    for (auto& record : *stored) {
        if (record.id != connection_id) continue;
        if (storage::effective_ai_access(record) == storage::AiAccess::Off) break;
        return std::move(record);
    }
    return std::unexpected(connection_not_found());
}

std::expected<storage::StoredConnectionConfig, ToolError> find_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = lookup_ai_connection(manager, connection_id);
    if (!record) return record;
    if (is_key_value(record->kind))
        return std::unexpected(tool_error("WRONG_KIND", "Use run_command for Redis connections."));
    if (record->kind == DbKind::MongoDb)
        return std::unexpected(
            tool_error("WRONG_KIND", "Use run_command for MongoDB connections."));
    return record;
}

std::expected<storage::StoredConnectionConfig, ToolError> find_command_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = lookup_ai_connection(manager, connection_id);
    if (!record) return record;
    if (!is_key_value(record->kind) && record->kind != DbKind::MongoDb)
        return std::unexpected(use_sql_tools());
    return record;
}

std::expected<storage::StoredConnectionConfig, ToolError> find_redis_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = lookup_ai_connection(manager, connection_id);
    if (!record) return record;
    if (!is_key_value(record->kind)) return std::unexpected(use_sql_tools());
    return record;
}

std::expected<storage::StoredConnectionConfig, ToolError> find_mongo_connection(
    storage::ConnectionManager& manager, const std::string& connection_id) {
    auto record = lookup_ai_connection(manager, connection_id);
    if (!record) return record;
    if (record->kind != DbKind::MongoDb) return std::unexpected(connection_not_found());
    return record;
}

ToolError ensure_unlocked(const storage::StorageError& error) {
    if (error.is<storage::StorageError::NeedSecret>())
        return tool_error("CONNECTION_LOCKED",
                          "Open this connection in Velmo once to unlock it, then retry.");
    if (const auto* db = std::get_if<storage::StorageError::Database>(&error.value))
        return db_error(db->error);
    return ToolError{truncate_utf8("Connection failed: " + error.display(), kForeignErrorBytes),
                     "DB_ERROR"};
}

std::expected<storage::DriverHandle, ToolError> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record) {
    auto driver = storage::open_logged_driver(manager, record);
    if (!driver) return std::unexpected(ensure_unlocked(driver.error()));
    return std::move(*driver);
}

}  // namespace velmo::mcp::capability
