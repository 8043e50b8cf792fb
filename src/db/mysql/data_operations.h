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
#include "db/driver/query_session.h"
#include "db/driver/sql_with_params.h"
#include "db/mysql/connection.h"
#include "db/sql/mysql_connection.h"

namespace velmo::db::mysql {

// Rows per INSERT: at most 500, and within 65,535 placeholders.
std::size_t import_rows_per_statement(std::size_t column_count);

// TiDB has no READ ONLY transaction characteristic in START TRANSACTION.
std::string_view snapshot_start_statement(sql::MySqlFlavor flavor);

// What a read-only session's connection runs after its USE, in order. TiDB takes no READ ONLY
// access mode for the session.
std::vector<std::string_view> read_only_session_setup(sql::MySqlFlavor flavor);
// What a session runs after its USE, in order: a read-only one as above, one for checked single
// statements the sql_mode change that makes the server lex as the checks do (backslash escapes,
// "..." strings), others nothing. A read-only session needs the flavour.
std::vector<std::string_view> session_setup(std::optional<sql::MySqlFlavor> flavor,
                                            const driver::SessionOptions& options);
// Why a session whose text was checked cannot run in `sql_mode`, its mode after the setup: a
// lexing mode is still on, or a mode that also changes how statements are parsed and computed
// (MariaDB's ORACLE and the like), which the checks do not follow and removing would change
// what the user's statements compute. None when the checks read text as the server does.
std::optional<std::string> checked_mode_refusal(std::string_view sql_mode);

// What a read-only session runs before each statement, so that a statement cannot leave the
// session's read-only transaction; none on TiDB, whose START TRANSACTION READ ONLY is refused
// unless the server enables its no-op functions (its read-only sessions rest on the text check).
std::optional<std::string_view> read_only_statement_start(std::optional<sql::MySqlFlavor> flavor);

// What a read-only session's check relies on: the sql_mode it lexes with, and its client
// charset and read-only mode as one text. Read when the session opens and again after each
// statement, since a SET in any spelling, or a stored function, may change them.
struct ReadOnlyPin {
    std::string sql_mode;
    std::string charset_and_mode;
};
std::expected<ReadOnlyPin, driver::DbError> read_only_pin(Connection& connection,
                                                          std::optional<sql::MySqlFlavor> flavor);
// Why the session is no longer read as its check reads it: its sql_mode now lexes otherwise
// (checked_mode_refusal), or its charset or read-only mode is not the one it opened with. None
// for a change the check does not rely on (STRICT_ALL_TABLES, say).
std::optional<std::string> pin_change(const ReadOnlyPin& opened, const ReadOnlyPin& now);

// A restore's session follows the quote reading its script's SET sql_mode gives it.
struct LexingSettings {
    std::string sql_mode;
    std::string charset;  // character_set_client
};
struct FollowedLexing {
    driver::QuoteReading quotes;
    // Why the split can no longer read the session's text with certainty; the restore stops.
    std::optional<std::string> lost;
};
// The reading of a session with these settings: lost under a charset whose characters may end
// in a backslash or quote byte.
FollowedLexing followed_lexing(const LexingSettings& settings);
// The session's settings, asked of the server.
std::expected<LexingSettings, driver::DbError> read_lexing_settings(Connection& connection);
// Whether a statement that ran may have left the session's sql_mode or client charset changed:
// anything but a statement whose first keyword runs no SET of the session's own (SET, EXECUTE,
// an executable comment or a keyword not known here may). Routines, triggers and functions put
// both back when they return, so a CALL or INSERT needs no asking.
bool may_change_session_reading(std::string_view sql);
// What moved the character sets texts are read and rows sent in, as the server names a variable
// and its value ("character_set_results was set to latin1"); none where the value is the
// connection's own (utf8mb4, or one of its collations).
std::optional<std::string> charset_move(std::string_view name, std::string_view value);
// A followed session's settings as of its last statement.
struct FollowedSession {
    LexingSettings settings;
    std::optional<std::string> lost;
};

}  // namespace velmo::db::mysql
