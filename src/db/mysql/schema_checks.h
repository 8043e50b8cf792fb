#pragma once

// Pure steps of the MySQL-family table description: turning catalogue rows into the shared
// records, kept apart from the statements so recorded server answers can be checked directly.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/query_result.h"
#include "db/driver/table_catalog.h"

namespace velmo::db::mysql::schema {

// MariaDB writes a column default as SQL (NULL, a quoted literal or an expression); this gives
// the value MySQL reports instead and marks an expression default in `extra` the way MySQL does
// ("DEFAULT_GENERATED").
std::optional<std::string> normalize_mariadb_default(const std::optional<std::string>& value,
                                                     std::string& extra);

// The AUTO_INCREMENT= value of the table options after the line that closes the column list;
// absent when there is none or it overflows.
std::optional<std::uint64_t> auto_increment_from_ddl(std::string_view ddl);

// Whether EXTRA marks a generated (virtual or stored) column; "DEFAULT_GENERATED" only marks an
// expression default, and such a column stays writable.
bool is_generated_column(std::string_view extra);

// The indexes of SHOW INDEX rows, read by column name: servers that know functional key parts
// send "Expression", older ones do not, and a missing column counts as NULL.
std::vector<driver::IndexInfo> indexes_from_show_index(const driver::ResultSet& rows);

// MariaDB names a column-level CHECK after its column; (CONSTRAINT_NAME, CHECK_CLAUSE) rows that
// name no column of the table are dropped.
std::vector<driver::CheckInfo> column_checks(const std::vector<driver::ColumnDescription>& columns,
                                             const driver::ResultSet& rows);

}  // namespace velmo::db::mysql::schema
