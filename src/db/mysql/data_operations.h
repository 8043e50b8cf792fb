#pragma once

// Pieces of the data operations that are plain functions of their inputs.

#include <cstddef>
#include <optional>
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
// The sql_mode change that makes the server lex as the checks do (backslash escapes, "..."
// strings).
std::string_view checked_text_lexing_setup();

// What a read-only session runs before each statement, so that a statement cannot leave the
// session's read-only transaction; none on TiDB, whose START TRANSACTION READ ONLY is refused
// unless the server enables its no-op functions (its read-only sessions rest on the text check).
std::optional<std::string_view> read_only_statement_start(std::optional<sql::MySqlFlavor> flavor);

}  // namespace velmo::db::mysql
