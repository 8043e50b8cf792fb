#pragma once

// Finding the connection an AI tool names and opening its driver.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/server/statement_runner.h"
#include "mcp/tools/tool_error.h"
#include "storage/connection_manager.h"
#include "storage/connection_record.h"

namespace velmo::mcp {
// CONNECTION_NOT_FOUND: what a hidden and a missing connection both answer.
ToolError connection_not_found();
}  // namespace velmo::mcp

namespace velmo::mcp::capability {

// The stored connection of that id opened to AI access, of any kind.
std::expected<storage::StoredConnectionConfig, ToolError> find_ai_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// Whether the connection's AI access lets an AI tool propose writes.
bool writes_allowed(const storage::StoredConnectionConfig& record);

// The stored SQL connection of that id opened to AI access.
std::expected<storage::StoredConnectionConfig, ToolError> find_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The same for the kinds a change of Redis and Valkey commands, or of MongoDB statements, needs.
std::expected<storage::StoredConnectionConfig, ToolError> find_redis_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);
std::expected<storage::StoredConnectionConfig, ToolError> find_mongo_connection(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The tool error for a failure to open a driver.
ToolError ensure_unlocked(const storage::StorageError& error);

// The connection's logged driver.
std::expected<storage::DriverHandle, ToolError> open_driver(
    storage::ConnectionManager& manager, const storage::StoredConnectionConfig& record);

// The names of the driver's schemas that are neither system nor extension-owned, in its order.
std::expected<std::vector<std::string>, ToolError> user_schema_names(
    const db::driver::Driver& driver);

// The database a call works in when it names none, chosen as the sidebar chooses; none when the
// engine has no default (the MySQL family without a configured database, an empty listing).
std::expected<std::optional<std::string>, ToolError> default_database(
    const storage::StoredConnectionConfig& record, const db::driver::Driver& driver);

// The connection's driver and the database of a call: the one given, even when empty, else the
// default.
struct SqlTarget {
    storage::DriverHandle driver;
    std::optional<std::string> database;
};
std::expected<SqlTarget, ToolError> resolve_sql_target(storage::ConnectionManager& manager,
                                                       const std::string& connection_id,
                                                       const std::optional<std::string>& database);

// Sessions the server itself keeps read-only, on the connection's driver.
server::SessionFactory read_only_sessions(storage::DriverHandle driver);
// What an AI read of that kind runs inside: TiDB and SQL Server have no read-only session, so
// each read runs in a transaction that is rolled back.
std::optional<server::StatementGuard> read_guard(storage::DbKind kind);

// What a read of that kind asks the server before it runs, on the same session: on PostgreSQL
// whether the text reaches code of the database's own, or a function refused by name, through
// what the server resolves unseen (an operator, a cast, a view, a policy, a type); none where a
// read needs no asking. An error when the text cannot be read with certainty.
std::expected<std::optional<server::StatementVouch>, ToolError> read_vouch(storage::DbKind kind,
                                                                           std::string_view query);

// False when the engine's own library, where it can split a text without a server (SQLite's
// prepare, DuckDB's statement extraction), reads `text` as other than one statement; true when
// it reads one or cannot tell.
bool engine_reads_one_statement(const db::driver::Driver& driver, const std::string& text);

// The refusal of a read the engine would answer by installing or loading code it has not
// loaded (DuckDB's extensions); none where the engine loads nothing on demand.
std::optional<ToolError> unloaded_code_refusal(const db::driver::Driver& driver,
                                               const std::string& query);

// The answer to a table tool without a database.
ToolError no_database_error();

// The refusal of a name argument holding a NUL: client libraries take names as C strings and
// would send them cut short, naming another object.
std::optional<ToolError> nul_in_name(std::string_view field,
                                     const std::optional<std::string>& name);

}  // namespace velmo::mcp::capability
