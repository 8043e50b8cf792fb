#pragma once

// The CREATE TABLE dispatcher: checks the table name and the column count, then hands the draft to
// the builder of the connection's dialect. Also the statements that create an import's new table.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/capabilities.h"
#include "db/driver/db_error.h"
#include "db/driver/sql_with_params.h"
#include "db/driver/table_definition.h"
#include "db/sql/import_table.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::sql::create_table_form {

// ClickHouse is refused here: its tables carry an engine and skip indexes, built by its own
// builder. The MySQL family writes its texts for sessions of the given escape mode.
std::expected<std::vector<driver::SqlWithParams>, driver::DbError> create_table_statements(
    std::uint8_t dialect, std::string_view schema, std::string_view table,
    const std::vector<driver::ColumnDef>& columns, const std::vector<driver::IndexDef>& indexes,
    const std::vector<driver::ForeignKeyDef>& foreign_keys, const driver::TableOptions& options,
    MySqlEscapes escapes = MySqlEscapes::Backslash);

// The import's new table: its checked definition, built by the dialect's builder. The
// PostgreSQL family uses the driver's capabilities (CockroachDB has no identity columns).
std::expected<std::vector<driver::SqlWithParams>, driver::DbError> import_table_statements(
    std::uint8_t dialect, const driver::DriverCapabilities& capabilities, std::string_view schema,
    std::string_view table, const std::vector<ImportColumn>& columns,
    const std::vector<std::string>& primary_key);

}  // namespace velmo::db::sql::create_table_form
