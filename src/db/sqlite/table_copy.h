#pragma once

// The statements that copy a SQLite table under a new name in the same database: its
// definition without foreign keys, its explicitly created indexes and, on request, its rows.
// Nothing runs here; the caller runs (and may first show) the statements.

#include <string>
#include <vector>

#include "db/driver/sql_with_params.h"
#include "db/sqlite/connection.h"

namespace velmo::db::sqlite {

// The caller holds the driver connection's lock.
DbResult<std::vector<driver::SqlWithParams>> copy_table_statements(sqlite3* db,
                                                                   const std::string& schema,
                                                                   const std::string& source,
                                                                   const std::string& new_table,
                                                                   bool copy_rows);

// Fails with "New table name cannot be empty" for an empty or blank name; never touches the
// database.
DbResult<void> check_new_table_name(const std::string& new_table);

}  // namespace velmo::db::sqlite
