#pragma once

// Table descriptions read from information_schema.

#include <optional>
#include <string>
#include <vector>

#include "db/driver/driver.h"
#include "db/mysql/connection.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

// information_schema's column default as the value it stands for: MariaDB writes NULL and
// quoted literals as SQL, MySQL the bare value.
std::optional<std::string> column_default_text(const std::optional<std::string>& raw,
                                               sql::MySqlFlavor flavor);

driver::DbResult<driver::TableColumns> read_columns(Connection& connection,
                                                    const std::string& schema,
                                                    const std::string& table,
                                                    sql::MySqlFlavor flavor);

// MariaDB's column-level CHECK constraints of the table (MySQL and TiDB have none to attach).
driver::DbResult<std::vector<driver::CheckInfo>> read_column_checks(
    Connection& connection, const std::string& schema, const std::string& table,
    const std::vector<driver::ColumnDescription>& columns);

// SHOW CREATE TABLE's text; no usable row is an error, never an empty definition.
driver::DbResult<std::string> read_create_table(Connection& connection, const std::string& schema,
                                                const std::string& table);

// Engine, character set, collation and comment of a table; all absent for a view or a missing
// table.
driver::DbResult<driver::TableOptions> read_table_options(Connection& connection,
                                                          const std::string& schema,
                                                          const std::string& table);

driver::DbResult<std::vector<driver::IndexInfo>> read_indexes(Connection& connection,
                                                              const std::string& schema,
                                                              const std::string& table);

driver::DbResult<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(Connection& connection,
                                                                        const std::string& schema,
                                                                        const std::string& table);

}  // namespace velmo::db::mysql
