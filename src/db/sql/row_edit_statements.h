#pragma once

// Statements that apply a grid's staged row edits, the count that checks a row key pins exactly
// one row first, and the normalised foreign-key rule keywords.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/row_edit.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/statement_builder.h"

namespace velmo::db::sql {

QueryValue cell_to_query_value(const driver::CellValue& cell);

// column IS NULL for a null value, column = value otherwise; all terms joined with AND.
SqlCondition row_key_condition(const std::vector<driver::ColumnValue>& key);

// With limit-to-one-row on the PostgreSQL family, SQLite or DuckDB: R IN (SELECT R FROM table
// WHERE key LIMIT 1) with R the row-identity column; else the plain key condition.
SqlCondition row_match_condition(driver::SqlDialect dialect, std::string_view schema,
                                 std::string_view table,
                                 const std::vector<driver::ColumnValue>& key, bool limit_one_row,
                                 const std::optional<std::string>& row_id_column);

Statement row_edit_query(driver::SqlDialect dialect, std::string_view schema,
                         std::string_view table, const driver::RowEdit& edit, bool limit_one_row,
                         const std::optional<std::string>& row_id_column);

driver::SqlWithParams count_key_matches_statement(driver::SqlDialect dialect,
                                                  std::string_view schema, std::string_view table,
                                                  const std::vector<driver::ColumnValue>& key);

std::expected<driver::SqlWithParams, driver::DbError> row_edit_statement(
    driver::SqlDialect dialect, std::string_view schema, std::string_view table,
    const driver::RowEdit& edit, bool limit_one_row,
    const std::optional<std::string>& row_id_column);

// A DuckDB statement of `edit` (row_edit_statement with no limit to one row, or the count of a
// key's matches for the delete of that key) with each bound text of a column whose type holds
// JSON inside it read as its nested values first (duckdb_text_read_type), the value still bound;
// `column_types` the (name, type) of the table's columns.
driver::SqlWithParams duckdb_edit_read_types(
    const driver::SqlWithParams& statement, const driver::RowEdit& edit,
    std::span<const std::pair<std::string, std::string>> column_types);

// "CASCADE", "RESTRICT", "SET NULL", "NO ACTION" or "SET DEFAULT" in any letter case and spacing.
std::expected<std::string, driver::DbError> fk_action(std::string_view rule);

}  // namespace velmo::db::sql
