#pragma once

// Statements that duplicate a table: the structure in the server's own copy syntax where it has
// one, the rows with INSERT ... SELECT, and SQL Server's IDENTITY_INSERT bracket around a copy.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql {

std::expected<driver::SqlWithParams, driver::DbError> copy_table_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view source,
    std::string_view new_name);

driver::SqlWithParams copy_all_rows_statement(driver::SqlDialect dialect, std::string_view schema,
                                              std::string_view source, std::string_view new_name);

std::expected<driver::SqlWithParams, driver::DbError> copy_rows_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view source,
    std::string_view new_name, const std::vector<std::string>& columns);

// "SET IDENTITY_INSERT <schema>.<table> ON" (or OFF), the name quoted, without a semicolon.
std::string sqlserver_identity_insert(std::string_view schema, std::string_view table, bool on);

// IDENTITY_INSERT switched on around the statement and off again whether it succeeds or fails.
driver::SqlWithParams sqlserver_identity_insert_wrap(driver::SqlWithParams statement,
                                                     std::string_view schema,
                                                     std::string_view new_table);

}  // namespace velmo::db::sql
