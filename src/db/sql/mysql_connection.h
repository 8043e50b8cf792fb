#pragma once

// What the account list and the sequence definition need of one MySQL-family connection: run a
// statement, get its result. The MySQL driver hands in one bound to a connection of its pool.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "db/driver/cell_value.h"
#include "db/driver/db_error.h"
#include "db/driver/query_result.h"
#include "db/sql/sql_literal.h"

namespace velmo::db::driver {
class Driver;
}

namespace velmo::db::sql {

using MySqlConnection =
    std::function<std::expected<driver::QueryResult, driver::DbError>(std::string_view sql)>;

enum class MySqlFlavor : std::uint8_t { MySql57 = 0, MySql8 = 1, MariaDb = 2, TiDb = 3 };

// From the text of SELECT VERSION(): "mariadb" in it (any case) is MariaDB, "-tidb-" TiDB, a
// leading major version of 8 or more MySQL 8; anything else (no number, overflow) MySQL 5.7.
MySqlFlavor mysql_flavor_from_version(std::string_view version);

// The text of a cell; NULL is empty, numbers are written in decimal.
std::string mysql_cell_text(const driver::CellValue& cell);

// A whole number from a cell of any kind, none for NULL or a text that is no whole number.
std::optional<std::int64_t> mysql_cell_integer(const driver::CellValue& cell);

// A MySQL string literal as a session of the given mode reads it back unchanged.
std::string mysql_string_literal(std::string_view text, MySqlEscapes escapes);
// Whether the connection's session reads backslash escapes (its @@SESSION.sql_mode).
std::expected<MySqlEscapes, driver::DbError> mysql_session_escapes(
    const MySqlConnection& connection);
// The same for the sessions in which a shared driver runs statements in `database`.
std::expected<MySqlEscapes, driver::DbError> mysql_session_escapes(const driver::Driver& driver,
                                                                   const std::string& database);

// What account statements are written for: the server's flavour and the session's escapes.
struct MySqlSession {
    MySqlFlavor flavor = MySqlFlavor::MySql57;
    MySqlEscapes escapes = MySqlEscapes::Backslash;
};
// Both in one statement (SELECT VERSION() and @@SESSION.sql_mode together), one round trip.
std::expected<MySqlSession, driver::DbError> mysql_session(const MySqlConnection& connection);

// The server error number of a MySQL-kind error, 0 for any other error.
std::uint16_t mysql_server_error_code(const driver::DbError& error);

}  // namespace velmo::db::sql
