/*
 * Picks, in the table's column order, the names of the columns that a new row should leave to the
 * server.
 */
#include "ui/content/editing/assigned_columns.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "lib/ascii_case.h"

namespace velmo::ui::content::editing {

std::vector<std::string> server_assigned_columns(
    std::uint8_t dialect, const std::vector<db::driver::ColumnDescription>& columns,
    const std::vector<std::string>& key_columns,
    const std::vector<std::string>& read_only_columns) {
    // A ClickHouse table's keys are read-only in place but a new row still sets them.
    const bool clickhouse = dialect == db::driver::kDialectClickHouse;
    std::vector<std::string> assigned;
    for (const auto& column : columns) {
        const bool numbered =
            lib::ascii_lower(column.extra).find("auto_increment") != std::string::npos ||
            (dialect == db::driver::kDialectSqlServer && column.extra == "IDENTITY");
        const auto listed = [&](const std::vector<std::string>& names) {
            return std::ranges::find(names, column.name) != names.end();
        };
        // A key such as "_id" must be in both lists: read-only alone or key alone does not qualify
        // it.
        if (numbered || (!clickhouse && listed(key_columns) && listed(read_only_columns)))
            assigned.push_back(column.name);
    }
    return assigned;
}

}  // namespace velmo::ui::content::editing
