#pragma once

// The background jobs of a workspace: opening its connection's driver, and reopening the further
// databases that restored table tabs use. Blocking; run on the background pool, touching only the
// connection store and the manager.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "storage/connection_manager.h"
#include "storage/storage_error.h"

namespace velmo::ui::workspace {

struct OpenedSession {
    storage::DriverHandle driver;
    std::optional<std::string> default_database;  // PostgreSQL, CockroachDB and SQL Server only
};

std::expected<OpenedSession, storage::StorageError> open_connection_job(
    storage::ConnectionManager& manager, const std::string& connection_id);

// The driver of one further database of the connection.
std::expected<storage::DriverHandle, storage::StorageError> open_database_job(
    storage::ConnectionManager& manager, const std::string& connection_id,
    const std::string& database);

// A driver per name that could be opened; failures are logged and left out.
std::map<std::string, storage::DriverHandle> reopen_databases(
    storage::ConnectionManager& manager, const std::string& connection_id,
    const std::vector<std::string>& databases);

// The databases of saved table tabs in a schema, and of diagrams of a schema other than their
// database, that differ from `current` (every one when it is none), sorted, each once.
std::vector<std::string> databases_to_reopen(const std::vector<session_state::TabSession>& tabs,
                                             const std::optional<std::string>& current);

}  // namespace velmo::ui::workspace
