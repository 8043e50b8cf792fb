#pragma once

// Rendering builder statements for a dialect: PostgreSQL syntax ($n) for the PostgreSQL family and
// DuckDB, SQLite syntax for SQLite, the PostgreSQL text turned into @Pn for SQL Server, MySQL
// syntax for every other code.

#include "db/driver/cell_value.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/statement_builder.h"

namespace velmo::db::sql {

driver::CellValue to_cell_value(const QueryValue& value);

driver::SqlWithParams render_statement(driver::SqlDialect dialect, const Statement& statement);
driver::SqlWithParams render_insert_statement(driver::SqlDialect dialect, const InsertStatement& s);
driver::SqlWithParams render_update_statement(driver::SqlDialect dialect, const UpdateStatement& s);
driver::SqlWithParams render_delete_statement(driver::SqlDialect dialect, const DeleteStatement& s);

}  // namespace velmo::db::sql
