#pragma once

// SQL Server statements for the structure editor's staged changes of one table and for the
// create-table form, written without asking the server: where the server's current state matters
// (a default constraint's real name, index or constraint, an existing description) the statement
// finds it out when it runs.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/sql/sqlserver_table_script.h"
#include "db/sql/structure_change.h"

namespace velmo::db::sql::sqlserver {

using StructureChange = sql::StructureChange;

// The changes in a fixed order (drops of keys and indexes first, additions last). A column change
// drops the column's default before it alters the column, and alters it only when its type,
// nullability or collation differ from the description's: SQL Server refuses ALTER COLUMN on a
// defaulted column and on a key column.
std::expected<std::vector<std::string>, driver::DbError> plan_table_changes(
    std::string_view schema, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes);

std::expected<std::vector<std::string>, driver::DbError> create_table_from_drafts(
    std::string_view schema, std::string_view table, const std::vector<driver::ColumnDef>& columns,
    const std::vector<driver::IndexDef>& indexes, const std::vector<driver::ForeignKeyDef>& keys,
    const driver::TableOptions& options);

std::expected<SqlServerColumnSpec, driver::DbError> column_spec_from_draft(
    std::string_view table, const driver::ColumnDef& draft);
std::expected<SqlServerIndexSpec, driver::DbError> index_spec_from_draft(
    std::string_view table, const driver::IndexDef& draft);
std::expected<SqlServerForeignKeySpec, driver::DbError> foreign_key_spec_from_draft(
    std::string_view schema, std::string_view table, const driver::ForeignKeyDef& draft);

// Sets, replaces or (with an empty text) removes the MS_Description of the table or a column.
std::string set_comment_statement(std::string_view schema, std::string_view table,
                                  const std::optional<std::string>& column,
                                  std::string_view comment);
// Drops the column's default constraint under whatever name it has; nothing when it has none.
std::string drop_default_constraint_statement(std::string_view schema, std::string_view table,
                                              std::string_view column);

}  // namespace velmo::db::sql::sqlserver
