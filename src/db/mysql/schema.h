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

driver::DbResult<std::vector<driver::ForeignKeyInfo>> read_foreign_keys(Connection& connection,
                                                                        const std::string& schema,
                                                                        const std::string& table);

}  // namespace velmo::db::mysql
