/*
 * Looks up each import name among the table's columns, so that the type at index i belongs to the
 * name at index i; an empty name list gives an empty result.
 */
#include "db/clickhouse/import_columns.h"

#include <algorithm>

namespace velmo::db::clickhouse {

std::expected<std::vector<std::string>, driver::DbError> import_column_types(
    const std::vector<std::string>& names, std::span<const SystemColumn> columns) {
    std::vector<std::string> types;
    types.reserve(names.size());
    for (const auto& name : names) {
        // The comparison is case-sensitive, so `ID` does not match a column `id`.
        const auto found = std::ranges::find(columns, name, &SystemColumn::name);
        if (found == columns.end())
            return std::unexpected(
                driver::DbError::invalid_data("Table has no column `" + name + "`"));
        types.push_back(found->type);
    }
    return types;
}

}  // namespace velmo::db::clickhouse
