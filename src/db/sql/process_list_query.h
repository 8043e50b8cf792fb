#pragma once

// The statement a SQL driver runs for the processes tab. The PostgreSQL and SQL Server texts give
// eight columns: id, user, client "host:port", database, state (" · " and the wait while waiting),
// seconds in the state, statement text, and whether the row is the reading session itself.

#include <expected>

#include "db/driver/db_error.h"
#include "db/driver/sql_dialect.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql {

// ClickHouse (its own text over system.processes), SQLite and DuckDB are refused as unsupported.
std::expected<driver::SqlWithParams, driver::DbError> process_list_query(
    driver::SqlDialect dialect);

}  // namespace velmo::db::sql
