/*
 * Builds the table tab's SELECT from three parts: one expression per column by its type, the
 * quoted table, and the condition made from the filter.
 */
#include "db/sql/sqlserver_table_select.h"

#include "db/driver/sql_dialect.h"
#include "db/sql/grid_filter.h"
#include "db/sql/sqlserver_text.h"

namespace velmo::db::sql {

std::expected<SelectStatement, driver::DbError> sqlserver_table_select(
    std::string_view schema, std::string_view table, const std::vector<SqlServerColumn>& columns,
    const std::vector<driver::FilterCondition>& filter, bool for_script) {
    auto condition = build_filter(driver::kDialectSqlServer, filter);
    // A filter that cannot be built ends the call with its own error, before any column is added.
    if (!condition) return std::unexpected(std::move(condition.error()));
    SelectStatement s;
    for (const auto& column : columns) {
        s.columns.push_back(SqlExpr{}.sql(
            tsql_column_select_expression(column.name, column.data_type, for_script)));
    }
    s.from = table_ref(schema, table);
    s.where = std::move(*condition);
    return s;
}

}  // namespace velmo::db::sql
