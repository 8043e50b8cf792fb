#pragma once

// The entry points through which the program obtains SQL and MongoDB drivers: always from the
// connection manager, always wrapped in the statement-logging driver.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/driver/db_error.h"
#include "storage/connection_manager.h"

namespace velmo::storage {

std::expected<DriverHandle, StorageError> open_logged_driver(ConnectionManager& manager,
                                                             const StoredConnectionConfig& record);
// PostgreSQL family and SQL Server on a named database; other kinds as open_logged_driver.
std::expected<DriverHandle, StorageError> open_logged_driver_for_database(
    ConnectionManager& manager, const StoredConnectionConfig& record, const std::string& database);

// Shared callables that open a connection's drivers from a copy of its record, for dialogs and
// forms that reach the database from their own background jobs. Each call answers the driver or
// the error's display text.
using DriverOpener = std::function<std::expected<DriverHandle, std::string>()>;
using MongoDriverOpener = std::function<std::expected<MongoDriverHandle, std::string>()>;
DriverOpener make_driver_opener(std::shared_ptr<ConnectionManager> manager,
                                StoredConnectionConfig record);
// The same on a named database, as open_logged_driver_for_database opens it.
DriverOpener make_driver_opener_for_database(std::shared_ptr<ConnectionManager> manager,
                                             StoredConnectionConfig record, std::string database);
MongoDriverOpener make_mongo_driver_opener(std::shared_ptr<ConnectionManager> manager,
                                           StoredConnectionConfig record);

// SQL Server login failures (errors 18456 and 18452) and Entra ID wrong-credential answers.
bool is_sql_server_auth_failure(const db::driver::DbError& error);
// The secret whose refusal by the server failed the sign-in (a wrong one, or none where the server
// asks for one); none when the failure was no refused sign-in.
std::optional<SecretKind> refused_secret(const StoredConnectionConfig& record,
                                         const db::driver::DbError& error);

}  // namespace velmo::storage
