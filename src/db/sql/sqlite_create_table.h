#pragma once

// CREATE TABLE and CREATE INDEX statements of a table definition for SQLite, refusing what SQLite
// tables do not have.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// The CREATE TABLE statement, then one CREATE INDEX per named secondary index. Callers make sure
// the table name is not blank and there is at least one column. The columns named in `typeless`
// may be written without a type (a rebuilt table keeps the columns it declared so); any other
// column needs one.
std::expected<std::vector<driver::SqlWithParams>, driver::DbError> create_table_statement(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    const std::vector<std::string>& typeless = {});

std::expected<std::string, driver::DbError> sqlite_column_definition(
    const driver::ColumnDef& column, bool is_auto_increment_key, bool may_be_typeless = false);

std::expected<std::string, driver::DbError> sqlite_index_column(
    const driver::IndexColumnDef& entry);

std::expected<driver::SqlWithParams, driver::DbError> sqlite_create_index_statement(
    std::string_view schema, std::string_view table, const driver::IndexDef& index,
    std::string_view entries, bool unique);

// Trimmed names quoted as SQLite identifiers, joined with ", "; an empty list or a blank entry is
// "{label} cannot be empty".
std::expected<std::string, driver::DbError> join_quoted_columns(
    std::string_view label, const std::vector<std::string>& names);

}  // namespace velmo::db::sql
