#pragma once

// Every libpq failure becomes a DbError here: a unique violation, a cancel, or the Postgres kind
// that keeps the server's SQLSTATE, and the texts of the notices a session collects.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/db_error.h"

struct pg_conn;
struct pg_result;

namespace velmo::db::postgres {

// A failed result (may be null) on its connection: the server report fields of the result, else
// the connection's error message.
driver::DbError map_error(const pg_result* result, const pg_conn* connection);
// The error value alone, without the kind decision (for texts such as SessionLost).
driver::PostgresError error_of(const pg_result* result, const pg_conn* connection);
// The display text of a PostgreSQL error without the "PostgreSQL error: " lead.
std::string error_text(const driver::PostgresError& error);

// A failed connection attempt. libpq gives no result to read the SQLSTATE from, so the code is
// taken from the message written with verbose error messages ("FATAL:  28P01: ...").
driver::DbError connection_error(const pg_conn* connection);
// The same from the message text alone.
driver::PostgresError connection_error_from_message(std::string_view message);

// A failure the client library reports with no result or connection to read (a cancel request
// it could not send), as the Postgres kind carrying the library's text.
driver::DbError client_error(std::string_view message);
// libpq reads a text parameter up to its first NUL byte and would send the rest of it nowhere;
// PostgreSQL's text holds no NUL, so the server's own refusal of one stands in for that send.
driver::DbError nul_parameter_refused();
// The same for a statement's text, which libpq sends up to its first NUL byte: the part before
// it would run as if it were the whole statement.
std::optional<driver::DbError> nul_in_statement(std::string_view sql);
// Every text goes out and comes back as UTF-8; a statement, trigger or function that set
// client_encoding to another makes the server read the next ones, and send the rows after it, in
// that one. The encoding once the server reports it has moved (libpq tracks its reports, so this
// asks nothing).
std::optional<std::string> moved_encoding(const pg_conn* connection);
// What became of the connection the encoding moved on.
enum class EncodingAftermath : std::uint8_t { Refused, RowsRefused, SessionClosed };
inline constexpr auto kRowsRefused = EncodingAftermath::RowsRefused;
inline constexpr auto kSessionClosed = EncodingAftermath::SessionClosed;
driver::DbError encoding_refusal(std::string_view encoding,
                                 EncodingAftermath aftermath = EncodingAftermath::Refused);
// The word added to a statement that ran once the session's encoding was set back: its work
// stands, its rows (read in the other encoding) are not shown.
std::string encoding_put_back_notice(std::string_view encoding, bool connection_closed = false);
// The refusal when the encoding has moved.
std::optional<driver::DbError> encoding_moved(const pg_conn* connection);
// Whether a parameter text holds a NUL byte, which `nul_parameter_refused` refuses.
bool holds_nul(const std::optional<std::string>& text);

// The SQLSTATE of a Postgres error (looking through a change wrapper); none for other errors.
std::optional<std::string> sqlstate_of(const driver::DbError& error);

// "SEVERITY: message", then "\nDETAIL: " and "\nHINT: " lines when present.
std::string notice_text(const pg_result* notice);

}  // namespace velmo::db::postgres
