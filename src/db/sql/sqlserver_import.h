#pragma once

// The MERGE an import writes one batch with on SQL Server for the policies that meet rows already
// there (a plain insert is the shared import INSERT). A NULL is written into the text (typed where
// the column's type is known), never bound: a NULL bound as text cannot go into a binary column.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/import_request.h"
#include "db/driver/sql_with_params.h"

namespace velmo::db::sql::sqlserver {

// One imported column: its name and the table's type text for it (empty when the table has none).
struct ImportColumn {
    std::string name;
    std::string type;
};

// Skip, Update or Replace as one MERGE ... WITH (HOLDLOCK) keyed on the policy's key columns.
std::expected<driver::SqlWithParams, driver::DbError> merge_rows_statement(
    std::string_view schema, std::string_view table, const std::vector<ImportColumn>& columns,
    const driver::ConflictPolicy& policy, const std::vector<std::vector<driver::CellValue>>& rows);

}  // namespace velmo::db::sql::sqlserver
