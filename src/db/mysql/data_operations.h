#pragma once

// Pieces of the data operations that are plain functions of their inputs.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/cell_value.h"
#include "db/driver/import_request.h"
#include "db/driver/sql_with_params.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

// Rows per INSERT: at most 500, and within 65,535 placeholders.
std::size_t import_rows_per_statement(std::size_t column_count);

// TiDB has no READ ONLY transaction characteristic in START TRANSACTION.
std::string_view snapshot_start_statement(sql::MySqlFlavor flavor);

// What a read-only session's connection runs after its USE, in order. TiDB takes no READ ONLY
// access mode for the session.
std::vector<std::string_view> read_only_session_setup(sql::MySqlFlavor flavor);

}  // namespace velmo::db::mysql
