/*
 * Explains why a column cannot be edited by testing the causes in a fixed order, where the first
 * match wins: generated, identity, document id, then converted type. Names are compared exactly,
 * and no state is kept.
 */
#include "ui/content/editing/read_only_reason.h"

#include <algorithm>

#include "db/driver/sql_dialect.h"
#include "lib/ascii_case.h"

namespace velmo::ui::content::editing {

std::optional<ReadOnlyReason> read_only_reason(
    db::driver::SqlDialect dialect, const std::vector<std::string>& read_only_columns,
    const std::vector<std::string>& generated_columns,
    const std::vector<db::driver::ColumnDescription>& columns, const std::string& column) {
    const auto listed = [&](const std::vector<std::string>& names) {
        return std::ranges::find(names, column) != names.end();
    };
    if (dialect == db::driver::kDialectClickHouse || !listed(read_only_columns))
        return std::nullopt;
    if (listed(generated_columns)) return ReadOnlyReason{"table.msg.generated_column", {}};
    const auto described = std::ranges::find(columns, column, &db::driver::ColumnDescription::name);
    // The flag is searched inside lower-cased text, so "IDENTITY(1,1)" matches too. A column
    // without a description skips this test.
    if (described != columns.end() &&
        lib::ascii_lower(described->extra).find("identity") != std::string::npos)
        return ReadOnlyReason{"table.msg.identity_column", {}};
    // A document's _id names the document itself.
    if (dialect == db::driver::kDialectNone)
        return ReadOnlyReason{"query.editing.id_column_not_editable", {}};
    // Reached when no earlier cause fits; the type stays empty if the column has no description.
    return ReadOnlyReason{"table.msg.converted_column",
                          described == columns.end() ? std::string() : described->data_type};
}

// The result follows the order of `columns`; a read-only name without a description adds nothing.
std::vector<db::driver::ColumnDescription> read_only_described(
    const std::vector<db::driver::ColumnDescription>& columns,
    const std::vector<std::string>& read_only_columns) {
    std::vector<db::driver::ColumnDescription> out;
    for (const auto& column : columns)
        if (std::ranges::find(read_only_columns, column.name) != read_only_columns.end())
            out.push_back(column);
    return out;
}

}  // namespace velmo::ui::content::editing
