#pragma once

// Small pieces of the statements that structure changes generate: the ALTER TABLE frame, the
// SQL Server index column list and the test of which indexes a column change touches. Pure.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/driver/table_definition.h"

namespace velmo::db::sql {

// "ALTER TABLE <table>\n  A,\n  B": the reference arrives quoted and qualified.
std::string alter_table_statement(const std::string& table, std::vector<std::string> clauses);

// The (column, descending) pairs of an index draft; refused at the first entry that is not a
// plain column (an expression or a prefix length).
std::expected<std::vector<std::pair<std::string, bool>>, driver::DbError> sqlserver_index_columns(
    const std::vector<driver::IndexColumnDef>& columns);
// "[name] ASC" or "[name] DESC" per column, in order.
std::vector<std::string> sqlserver_index_column_list(
    const std::vector<std::pair<std::string, bool>>& columns);

// Whether an entry of the index is one of the columns or an expression naming one (quoted, or
// as a whole identifier word); letter case counts.
bool index_references_columns(const driver::IndexInfo& index,
                              const std::vector<std::string>& columns);

// The draft a loaded index stands for in the editor.
driver::IndexDef index_draft_from_info(const driver::IndexInfo& index);

}  // namespace velmo::db::sql
