#pragma once

// The one CREATE TABLE statement of a new MySQL-family table: columns, indexes and foreign keys
// inside the parentheses, table options after them.

#include <expected>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::sql::create_table_form {

using sql::MySqlEscapes;

std::expected<driver::SqlWithParams, driver::DbError> mysql_create_table_sql(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    MySqlEscapes escapes = MySqlEscapes::Backslash);

}  // namespace velmo::db::sql::create_table_form
