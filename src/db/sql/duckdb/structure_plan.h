#pragma once

// DuckDB statements for the structure editor's staged changes, or the one refusal that explains
// what to do instead; and the create-table form's CREATE TABLE with a sequence per
// auto-increment column.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/sql/duckdb/structure_change.h"

namespace velmo::db::sql::duckdb {

struct TableChangeStatements {
    std::vector<std::string> statements;  // change statements, then comment statements
    std::vector<std::string> remaining_secondary_indexes;
};

std::expected<StructurePlan, driver::DbError> plan_table_changes(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes);
std::expected<TableChangeStatements, driver::DbError> table_change_statements(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes);

std::expected<std::vector<driver::SqlWithParams>, driver::DbError> create_table_statements(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes, const std::vector<driver::ForeignKeyDef>& keys,
    const driver::TableOptions& options);

// The editor's draft of a described column; refuses attributes it cannot carry over.
std::expected<driver::ColumnDef, driver::DbError> column_draft(
    const driver::ColumnDescription& column);

}  // namespace velmo::db::sql::duckdb
