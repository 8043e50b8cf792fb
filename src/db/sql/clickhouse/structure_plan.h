#pragma once

// ClickHouse ALTER TABLE statements for the structure editor's staged changes of one table, in a
// fixed order (drops, modifications, additions, table options), or the one refusal of a change
// ClickHouse cannot make without rebuilding the table. Only text: nothing is sent.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/db_error.h"
#include "db/driver/table_catalog.h"
#include "db/sql/duckdb/structure_change.h"

namespace velmo::db::sql::clickhouse {

using StructureChange = duckdb::StructureChange;

// " FIRST", nothing, or " AFTER `name`".
std::string column_position_clause(const duckdb::ColumnPosition& position);

// `description` is the table as it stands: a modified column keeps its kind (MATERIALIZED, ALIAS,
// EPHEMERAL), and a default or comment the draft no longer has is removed, since MODIFY COLUMN
// alone keeps both.
std::expected<std::vector<std::string>, driver::DbError> plan_table_changes(
    std::string_view database, std::string_view table, const driver::TableDescription& description,
    const std::vector<StructureChange>& changes);

// "ALTER TABLE db.t DROP INDEX name": a skip index cannot be changed in place, only dropped and
// added again.
std::string drop_skip_index_statement(std::string_view database, std::string_view table,
                                      std::string_view index);

}  // namespace velmo::db::sql::clickhouse
