/*
 * Turns a MySQL-family server's answers into plain values: the flavor and string escape rules of a
 * session, and the text, integer or error code that account reading works with. Queries go through
 * the callable passed in, and its failure is handed back unchanged. An answer that arrives without
 * the expected cells is no failure: it is read as empty text.
 */
#include "db/sql/mysql_connection.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "db/driver/driver.h"
#include "lib/ascii_case.h"

namespace velmo::db::sql {

MySqlFlavor mysql_flavor_from_version(std::string_view version) {
    const std::string lower = lib::ascii_lower(version);
    // The names are tested before the number, since "10.11.6-MariaDB" would otherwise pass the
    // major >= 8 test below and count as MySql8.
    if (lower.find("mariadb") != std::string::npos) return MySqlFlavor::MariaDb;
    if (lower.find("-tidb-") != std::string::npos) return MySqlFlavor::TiDb;
    std::uint32_t major = 0;
    // Parsing stops at the first non-digit, so "8.0.36" gives 8. Empty text, no leading digit or
    // an overflowing number ends as MySql57.
    const auto [end, error] = std::from_chars(lower.data(), lower.data() + lower.size(), major);
    if (error == std::errc() && end != lower.data() && major >= 8) return MySqlFlavor::MySql8;
    return MySqlFlavor::MySql57;
}

std::string mysql_string_literal(std::string_view text, MySqlEscapes escapes) {
    std::string out;
    append_mysql_quoted(text, escapes, out);
    return out;
}

std::expected<MySqlEscapes, driver::DbError> mysql_session_escapes(
    const MySqlConnection& connection) {
    auto mode = connection("SELECT @@SESSION.sql_mode");
    if (!mode) return std::unexpected(std::move(mode.error()));
    const driver::CellValue* cell = mode->first_cell();
    return mysql_escapes_of_mode(cell ? mysql_cell_text(*cell) : std::string());
}

std::expected<MySqlEscapes, driver::DbError> mysql_session_escapes(const driver::Driver& driver,
                                                                   const std::string& database) {
    return mysql_session_escapes(
        [&](std::string_view sql) { return driver.execute(database, std::string(sql), 1); });
}

std::expected<MySqlSession, driver::DbError> mysql_session(const MySqlConnection& connection) {
    auto read = connection("SELECT VERSION(), @@SESSION.sql_mode");
    if (!read) return std::unexpected(std::move(read.error()));
    const driver::ResultSet* rows = read->first_rows();
    // Both columns or neither: a row with only one leaves both texts empty.
    const bool answered = rows && !rows->empty() && rows->column_count() >= 2;
    const auto text = [&](std::size_t column) {
        return answered ? mysql_cell_text(rows->cell(0, column)) : std::string();
    };
    return MySqlSession{mysql_flavor_from_version(text(0)), mysql_escapes_of_mode(text(1))};
}

std::string mysql_cell_text(const driver::CellValue& cell) {
    if (cell.is_null()) return {};
    return driver::cell_display_text(cell);
}

std::optional<std::int64_t> mysql_cell_integer(const driver::CellValue& cell) {
    switch (cell.kind()) {
        case driver::CellKind::Int:
            return cell.as_int();
        case driver::CellKind::UInt:
            // Clamped instead of refused, so a huge unsigned limit stays positive for callers that
            // treat none as 0.
            if (cell.as_uint() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::numeric_limits<std::int64_t>::max();
            return static_cast<std::int64_t>(cell.as_uint());
        case driver::CellKind::Float: {
            const double value = cell.as_float();
            // The bound lies just under 2^63, which keeps the cast below defined. 3.0 gives 3; 3.5
            // and NaN give none.
            if (!std::isfinite(value) || value != std::trunc(value) || std::fabs(value) > 9.2e18)
                return std::nullopt;
            return static_cast<std::int64_t>(value);
        }
        case driver::CellKind::Text:
        case driver::CellKind::Bytes: {
            const std::string_view text = cell.payload();
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
            // The whole text must be the number: "12" gives 12, while "12a", " 12" and "" give
            // none. Overflow gives none too, unlike the unsigned case.
            if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
            return value;
        }
        default:
            return std::nullopt;
    }
}

std::uint16_t mysql_server_error_code(const driver::DbError& error) {
    const auto* mysql = error.as<driver::DbError::MySql>();
    // 0 stands for "no server code", so comparisons with codes such as 1142 simply do not match.
    if (mysql == nullptr || mysql->error.error_class != driver::MySqlError::Class::Server) return 0;
    return mysql->error.code;
}

}  // namespace velmo::db::sql
