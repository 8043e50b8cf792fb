#pragma once

// The SQL Server table tab's SELECT: the types that drivers cannot read are turned into text by
// the server under their own column names; the driver adds ordering and paging.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/grid_query.h"
#include "db/sql/statement_builder.h"

namespace velmo::db::sql {

struct SqlServerColumn {
    std::string name;
    std::string data_type;
};

// `for_script`: each column in the form a script writes back (tsql_column_select_expression).
std::expected<SelectStatement, driver::DbError> sqlserver_table_select(
    std::string_view schema, std::string_view table, const std::vector<SqlServerColumn>& columns,
    const std::vector<driver::FilterCondition>& filter, bool for_script = false);

}  // namespace velmo::db::sql
