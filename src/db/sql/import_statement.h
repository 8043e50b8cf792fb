#pragma once

// The one multi-row INSERT an import writes a batch with, for every SQL dialect but ClickHouse:
// the conflict policy becomes the builder's on-conflict clause. SQL Server takes the plain form
// only; its other policies are a MERGE (sqlserver_import.h).

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/import_request.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql {

// A non-empty key list whose every name is among the imported columns (compared byte for byte).
std::expected<void, driver::DbError> check_keys_imported(const std::vector<std::string>& columns,
                                                         const std::vector<std::string>& keys);

// Every key column must be imported (names compared byte for byte), and the dialect must know an
// on-conflict clause.
std::expected<void, driver::DbError> check_conflict_keys(driver::SqlDialect dialect,
                                                         const std::vector<std::string>& columns,
                                                         const std::vector<std::string>& keys);

// What a replacing import sets a reset column to: the column's default.
std::string reset_column_value(driver::SqlDialect dialect, const driver::ResetColumn& column);

// The policy's keys and reset columns checked as the INSERT checks them, so that an import can
// refuse before it writes (or empties) anything.
std::expected<void, driver::DbError> check_import_policy(driver::SqlDialect dialect,
                                                         const std::vector<std::string>& columns,
                                                         const driver::ConflictPolicy& policy);

// A row shorter than the column list is NULL in the missing places; a longer one is cut.
std::expected<driver::SqlWithParams, driver::DbError> import_insert_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const std::vector<std::string>& columns, const driver::ConflictPolicy& policy,
    std::span<const std::vector<driver::CellValue>> rows);

// The same INSERT with the rows of `relation` (its columns named and ordered as `columns`), for an
// engine that stages a batch in a relation of its own first; where `read_types` sets one, the
// type a staged column is read as before it becomes its column's.
std::expected<driver::SqlWithParams, driver::DbError> import_insert_from_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const std::vector<std::string>& columns, const driver::ConflictPolicy& policy,
    std::string_view relation, std::vector<std::optional<std::string>> read_types = {});

}  // namespace velmo::db::sql
