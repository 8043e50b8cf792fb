#pragma once

// The entry points through which the program obtains SQL and MongoDB drivers: always from the
// connection manager, always wrapped in the statement-logging driver.

#include <expected>
#include <string>

#include "db/driver/db_error.h"
#include "storage/connection_manager.h"

namespace velmo::storage {

std::expected<DriverHandle, StorageError> open_logged_driver(ConnectionManager& manager,
                                                             const StoredConnectionConfig& record);
// PostgreSQL family and SQL Server on a named database; other kinds as open_logged_driver.
std::expected<DriverHandle, StorageError> open_logged_driver_for_database(
    ConnectionManager& manager, const StoredConnectionConfig& record, const std::string& database);

// SQL Server login failures (errors 18456 and 18452) and Entra ID wrong-credential answers.
bool is_sql_server_auth_failure(const db::driver::DbError& error);

}  // namespace velmo::storage
