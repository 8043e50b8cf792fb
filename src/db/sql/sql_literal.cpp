#include "db/sql/sql_literal.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver/row_edit.h"
#include "db/sql/bit_literal.h"
#include "db/sql/clickhouse_float_literal.h"
#include "db/sql/duckdb_types.h"
#include "db/sql/quoting.h"
#include "db/sql/sqlserver_text.h"
#include "lib/ascii_case.h"
#include "lib/utf8.h"
#include "lib/white_space.h"

namespace velmo::db::sql {

namespace {

using driver::CellKind;

constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

void append_hex(std::string_view bytes, const char* digits, std::string& out) {
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
}

// The bytes as hexadecimal digits between `head` and `tail` (a function call, a cast).
void append_hex_between(std::string_view head, std::string_view bytes, std::string_view tail,
                        std::string& out) {
    out += head;
    append_hex(bytes, kUpperHex, out);
    out += tail;
}

// One byte as a ClickHouse string escape, which every server version reads.
void append_clickhouse_byte_escape(char c, std::string& out) {
    out += "\\x";
    append_hex(std::string_view(&c, 1), kUpperHex, out);
}

// A copy may be run in a session of either mode, so MySQL texts never use a backslash escape:
// a text without backslash or NUL is written as both modes read it, any other as hex. So is one
// holding CR LF, whose return the mariadb client drops at each line end.
void append_mysql_text(std::string_view text, std::string& out) {
    if (text.find('\\') != std::string_view::npos || text.find('\0') != std::string_view::npos ||
        text.find("\r\n") != std::string_view::npos)
        return append_hex_between("_utf8mb4 X'", text, "'", out);
    append_mysql_quoted(text, MySqlEscapes::NoBackslash, out);
}

void append_clickhouse_text(std::string_view text, std::string& out) {
    out += '\'';
    for (const char c : text) {
        switch (c) {
            case '\0':
                out += "\\0";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\'':
                out += "\\'";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    out += '\'';
}

// A character the text does not hold: a printable ASCII sign where one is free, else one of the
// private use area; empty when the text holds them all. One character of valid UTF-8 is never
// found across two others, so a replace() of it finds only the places it was put.
std::string absent_character(std::string_view text) {
    constexpr char32_t kFirst = 0xE000;
    constexpr char32_t kEnd = 0xF900;
    std::array<bool, 128> ascii{};
    std::vector<bool> private_use(kEnd - kFirst);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ascii[byte] = true;
        } else if ((byte == 0xEE || byte == 0xEF) && i + 2 < text.size()) {
            const char32_t code = ((byte & 0x0Fu) << 12) |
                                  ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                                  (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            if (code >= kFirst && code < kEnd) private_use[code - kFirst] = true;
        }
    }
    for (const char sign : std::string_view("^~|#$@%&*+=<>!?_`"))
        if (!ascii[static_cast<unsigned char>(sign)]) return std::string(1, sign);
    for (char32_t code = kFirst; code < kEnd; ++code) {
        if (private_use[code - kFirst]) continue;
        return {static_cast<char>(0xE0 | (code >> 12)),
                static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                static_cast<char>(0x80 | (code & 0x3F))};
    }
    return {};
}

// The sqlite3 shell reads a script line by line and drops the carriage return before each line
// feed, even inside a literal: a text holding returns is written without them, a character it
// does not hold in their place, replaced back by char(13). One call, however many returns: a
// chain of concatenations would pass SQLite's limit on the depth of an expression.
void append_sqlite_returns(std::string_view text, std::string& out) {
    const std::string mark = absent_character(text);
    if (mark.empty()) return append_hex_between("CAST(X'", text, "' AS TEXT)", out);
    std::string marked;
    marked.reserve(text.size());
    for (const char c : text) {
        if (c == '\r')
            marked += mark;
        else
            marked += c;
    }
    out += "replace(";
    append_string_literal(marked, out);
    out += ", '";
    out += mark;
    out += "', char(13))";
}

void append_text(driver::SqlDialect dialect, CellKind kind, std::string_view text,
                 std::string& out) {
    switch (dialect) {
        case driver::kDialectMySql:
            append_mysql_text(text, out);
            return;
        case driver::kDialectClickHouse:
            append_clickhouse_text(text, out);
            return;
        case driver::kDialectSqlServer:
            // Without N a text outside the code page turns into question marks.
            if (kind != CellKind::DateTime) out += 'N';
            append_string_literal(text, out);
            return;
        case driver::kDialectSqlite:
            // SQLite keeps any bytes in a text; a statement copied or saved as UTF-8 would not,
            // and a NUL ends the statement's text.
            if (!lib::is_valid_utf8(text) || text.find('\0') != std::string_view::npos)
                return append_hex_between("CAST(X'", text, "' AS TEXT)", out);
            if (text.find('\r') != std::string_view::npos) return append_sqlite_returns(text, out);
            append_string_literal(text, out);
            return;
        case driver::kDialectDuckDb:
            // A NUL would end the statement's text where the engine reads it.
            if (text.find('\0') != std::string_view::npos)
                return append_hex_between("decode(from_hex('", text, "'))", out);
            append_string_literal(text, out);
            return;
        default:
            append_string_literal(text, out);
    }
}

void append_bytes(driver::SqlDialect dialect, std::string_view bytes, std::string& out) {
    switch (dialect) {
        case driver::kDialectPostgres:
            out += "'\\x";
            append_hex(bytes, kLowerHex, out);
            out += '\'';
            return;
        case driver::kDialectDuckDb:
            out += "from_hex('";
            append_hex(bytes, kUpperHex, out);
            out += "')";
            return;
        case driver::kDialectSqlServer:
            out += "0x";
            append_hex(bytes, kUpperHex, out);
            return;
        case driver::kDialectClickHouse:
            // Escaped bytes in a String literal: every server reads them, X'' only newer ones.
            out += '\'';
            for (const char c : bytes) append_clickhouse_byte_escape(c, out);
            out += '\'';
            return;
        default:
            out += "X'";
            append_hex(bytes, kUpperHex, out);
            out += '\'';
    }
}

void append_non_finite(driver::SqlDialect dialect, double value, std::string& out) {
    const bool nan = std::isnan(value);
    const bool negative = value < 0;
    switch (dialect) {
        case driver::kDialectPostgres:
            out += nan ? "'NaN'" : (negative ? "'-Infinity'" : "'Infinity'");
            return;
        case driver::kDialectDuckDb:
            // DuckDB keeps a NaN's sign bit; a minus before the literal carries it.
            if (nan)
                out += std::signbit(value) ? "-'nan'::DOUBLE" : "'nan'::DOUBLE";
            else
                out += negative ? "'-inf'::DOUBLE" : "'inf'::DOUBLE";
            return;
        case driver::kDialectClickHouse:
            out += nan ? "nan" : (negative ? "-inf" : "inf");
            return;
        case driver::kDialectSqlite:
            out += nan ? "NULL" : (negative ? "-9e999" : "9e999");
            return;
        default:
            out += "NULL";  // MySQL and SQL Server have no notation for these values
    }
}

// -0.0 is a decimal literal in most dialects, and a decimal has no negative zero.
void append_negative_zero(driver::SqlDialect dialect, std::string& out) {
    switch (dialect) {
        case driver::kDialectPostgres:
            out += "'-0'::float8";
            return;
        case driver::kDialectDuckDb:
            out += "'-0.0'::DOUBLE";
            return;
        case driver::kDialectMySql:
        case driver::kDialectSqlServer:
            out += "-0e0";
            return;
        default:
            out += "-0.0";
    }
}

}  // namespace

void append_mysql_quoted(std::string_view text, MySqlEscapes escapes, std::string& out) {
    if (escapes == MySqlEscapes::NoBackslash) {
        append_string_literal(text, out);
        return;
    }
    out += '\'';
    for (const char c : text) {
        if (c == '\'') {
            out += "''";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    out += '\'';
}

bool reads_backslash_escapes(driver::SqlDialect dialect) {
    return dialect == driver::kDialectMySql || dialect == driver::kDialectClickHouse;
}

MySqlEscapes mysql_escapes_of_mode(std::string_view sql_mode) {
    // A comma-separated list of upper-case names.
    for (std::size_t start = 0; start <= sql_mode.size();) {
        const std::size_t end = std::min(sql_mode.find(',', start), sql_mode.size());
        if (sql_mode.substr(start, end - start) == "NO_BACKSLASH_ESCAPES")
            return MySqlEscapes::NoBackslash;
        start = end + 1;
    }
    return MySqlEscapes::Backslash;
}

void append_sql_float(double value, std::string& out) {
    char buffer[64];
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e16 || (magnitude != 0 && magnitude < 1e-4)) {
        // Shortest scientific form ("2.5e+20", "1e-05"), rewritten without plus sign or zeros.
        const auto written =
            std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
        const std::size_t e = text.find('e');
        out += text.substr(0, e);
        out += 'e';
        std::string_view exponent = text.substr(e + 1);
        if (exponent.front() == '-') {
            out += '-';
            exponent.remove_prefix(1);
        } else if (exponent.front() == '+') {
            exponent.remove_prefix(1);
        }
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        out += exponent;
        return;
    }
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    const std::string_view text(buffer, static_cast<std::size_t>(written.ptr - buffer));
    out += text;
    if (text.find('.') == std::string_view::npos) out += ".0";
}

void sql_literal(driver::SqlDialect dialect, const driver::CellValue& value, std::string& out) {
    switch (value.kind()) {
        case CellKind::Null:
            out += "NULL";
            return;
        case CellKind::Int: {
            char buffer[24];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_int());
            out.append(buffer, written.ptr);
            return;
        }
        case CellKind::UInt: {
            char buffer[24];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_uint());
            out.append(buffer, written.ptr);
            return;
        }
        case CellKind::Float:
            if (value.as_float() == 0 && std::signbit(value.as_float())) {
                append_negative_zero(dialect, out);
            } else if (std::isfinite(value.as_float())) {
                append_sql_float(value.as_float(), out);
            } else {
                append_non_finite(dialect, value.as_float(), out);
            }
            return;
        case CellKind::Bytes:
            append_bytes(dialect, value.payload(), out);
            return;
        case CellKind::Text:
        case CellKind::DateTime:
        case CellKind::Bson:
            append_text(dialect, value.kind(), value.payload(), out);
            return;
    }
}

std::string sql_literal_text(driver::SqlDialect dialect, const driver::CellValue& value) {
    std::string out;
    sql_literal(dialect, value, out);
    return out;
}

}  // namespace velmo::db::sql

namespace velmo::db::sql {

bool is_clickhouse_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '_';
}

bool is_clickhouse_composite_literal(std::string_view text) {
    std::string closers;  // the brackets still open, as the characters that close them
    std::size_t i = 0;
    // A number as the server writes one, nothing more: a word such as 1--1 reads as a number
    // and a comment that runs to the end of the line.
    const auto is_number = [](std::string_view word) {
        if (word.starts_with('-') || word.starts_with('+')) word.remove_prefix(1);
        if (word == "nan" || word == "inf") return true;
        std::size_t at = 0;
        const auto digits = [&] {
            const std::size_t start = at;
            while (at < word.size() && word[at] >= '0' && word[at] <= '9') ++at;
            return at - start;
        };
        std::size_t mantissa = digits();
        if (at < word.size() && word[at] == '.') {
            ++at;
            mantissa += digits();
        }
        if (mantissa == 0) return false;
        if (at < word.size() && (word[at] == 'e' || word[at] == 'E')) {
            ++at;
            if (at < word.size() && (word[at] == '-' || word[at] == '+')) ++at;
            if (digits() == 0) return false;
        }
        return at == word.size();
    };
    while (i < text.size()) {
        const char c = text[i];
        if (closers.empty() && i > 0) return false;  // something after the value
        switch (c) {
            case '[':
                closers += ']';
                ++i;
                continue;
            case '(':
                closers += ')';
                ++i;
                continue;
            case '{':
                closers += '}';
                ++i;
                continue;
            case ']':
            case ')':
            case '}':
                if (closers.empty() || closers.back() != c) return false;
                closers.pop_back();
                ++i;
                continue;
            default:
                break;
        }
        if (closers.empty()) return false;  // the value is not bracketed
        if (c == ',' || c == ':' || c == ' ') {
            ++i;
            continue;
        }
        if (c == '\'') {
            for (++i;; ++i) {
                if (i >= text.size()) return false;
                if (text[i] == '\\') {
                    ++i;
                    if (i >= text.size()) return false;
                } else if (text[i] == '\'') {
                    break;
                }
            }
            ++i;
            continue;
        }
        if (!is_clickhouse_word_char(c)) return false;
        std::size_t end = i;
        while (end < text.size() && is_clickhouse_word_char(text[end])) ++end;
        const std::string_view word = text.substr(i, end - i);
        if (!(is_number(word) || word == "NULL" || word == "true" || word == "false")) return false;
        i = end;
    }
    return !text.empty() && closers.empty();
}

std::string_view clickhouse_bare_type(std::string_view type) {
    for (bool unwrapped = true; unwrapped;) {
        unwrapped = false;
        for (std::string_view wrapper : {"Nullable(", "LowCardinality("}) {
            type = lib::trim_white_space(type);
            if (type.size() > wrapper.size() && type.starts_with(wrapper) && type.ends_with(")")) {
                type = type.substr(wrapper.size(), type.size() - wrapper.size() - 1);
                unwrapped = true;
            }
        }
    }
    return type;
}

bool is_clickhouse_composite_type(std::string_view type) {
    type = clickhouse_bare_type(type);
    for (std::string_view prefix : {"Array(", "Map(", "Tuple(", "Nested("})
        if (type.starts_with(prefix)) return true;
    return false;
}

bool sql_literal_of_type(driver::SqlDialect dialect, const driver::CellValue& value,
                         std::string_view type, std::string& out, bool floats_as_bytes) {
    if (floats_as_bytes && dialect == driver::kDialectClickHouse &&
        (value.kind() == CellKind::Float || value.kind() == CellKind::Text)) {
        std::string text;
        if (value.kind() == CellKind::Float) {
            char buffer[32];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_float());
            text.assign(buffer, written.ptr);
        } else {
            text = value.payload();
        }
        const bool composite = is_clickhouse_composite_type(type);
        if (!composite || is_clickhouse_composite_literal(text))
            if (const auto exact = clickhouse_float_bytes_literal(type, text)) {
                out += *exact;
                return true;
            }
    }
    if (dialect == driver::kDialectClickHouse && value.holds_payload() &&
        is_clickhouse_composite_type(type)) {
        // The server reads a quoted text as a String, which no composite column takes.
        if (!is_clickhouse_composite_literal(value.payload())) return false;
        if (value.kind() != driver::CellKind::Bytes) {
            out += value.payload();
            return true;
        }
        // A composite holding bytes that are not UTF-8: those bytes, which only stand inside its
        // quoted texts, go escaped so the statement stays UTF-8 text.
        for (const char c : value.payload()) {
            if (static_cast<unsigned char>(c) < 0x80)
                out += c;
            else
                append_clickhouse_byte_escape(c, out);
        }
        return true;
    }
    if (const auto srid = dialect == driver::kDialectSqlServer ? value.srid() : std::nullopt;
        srid && tsql_default_srid(type)) {
        // A bare text would take the type's default SRID.
        out += lib::ascii_lower(type);
        out += "::STGeomFromText(";
        sql_literal(dialect, value, out);
        out += ", ";
        out += std::to_string(*srid);
        out += ')';
        return true;
    }
    if (dialect == driver::kDialectSqlServer && value.kind() == driver::CellKind::Bytes &&
        (type == "geometry" || type == "geography")) {
        out += "CAST(";
        sql_literal(dialect, value, out);
        out += " AS ";
        out += type;
        out += ')';
        return true;
    }
    // Read once: a backup asks for every value of its rows.
    const bool bit = value.holds_payload() && is_mysql_bit_type(dialect, type);
    if (bit && value.kind() == CellKind::Text) {
        // A typed number, as the commit stores it; the server would store a text's bytes.
        const auto number = mysql_bit_value(value.payload(), type);
        if (!number) return false;
        out += std::to_string(*number);
        return true;
    }
    if (bit) {
        // Its bytes are the number.
        if (value.payload().empty()) {
            out += "b''";
            return true;
        }
        out += "0x";
        append_hex(value.payload(), kUpperHex, out);
        return true;
    }
    if (dialect == driver::kDialectDuckDb && value.kind() == CellKind::Text)
        if (const auto read_as = duckdb_text_read_type(type)) {
            out += "CAST(";
            sql_literal(dialect, value, out);
            out += " AS ";
            out += *read_as;
            out += ')';
            return true;
        }
    sql_literal(dialect, value, out);
    return true;
}

namespace {

// A type's name before its length or attributes, in lower case: "float" of "FLOAT(7,3) UNSIGNED".
std::string type_head(std::string_view type) {
    type = lib::trim_white_space(type);
    return lib::ascii_lower(type.substr(0, std::min(type.find_first_of("( "), type.size())));
}

}  // namespace

bool is_mysql_bit_type(driver::SqlDialect dialect, std::string_view type) {
    if (dialect != driver::kDialectMySql) return false;
    // type_head's reading without its copy, asked of every value a backup writes. A name that
    // starts with a letter has no blank to trim before it.
    if (!type.empty() && ((type.front() | 0x20) >= 'a' && (type.front() | 0x20) <= 'z')) {
        if (type.size() < 3 || !lib::ascii_iequal(type.substr(0, 3), "bit")) return false;
        const std::string_view rest = type.substr(3);
        return rest.empty() || rest.front() == '(' || rest.front() == ' ' ||
               lib::trim_white_space(rest).empty();
    }
    type = lib::trim_white_space(type);
    return lib::ascii_iequal(type.substr(0, std::min(type.find_first_of("( "), type.size())),
                             "bit");
}

bool is_single_precision_type(driver::SqlDialect dialect, std::string_view type) {
    const std::string head = type_head(type);
    switch (dialect) {
        case driver::kDialectPostgres:
            return head == "float4" || head == "real";
        case driver::kDialectDuckDb:
            return head == "float" || head == "float4" || head == "real";
        case driver::kDialectMySql:
            // FLOAT(p) above 24 is a DOUBLE, which the server names so.
            return head == "float";
        case driver::kDialectSqlServer:
            return head == "real";
        case driver::kDialectClickHouse:
            return clickhouse_bare_type(type) == "Float32";
        default:
            return false;
    }
}

bool sql_compared_literal(driver::SqlDialect dialect, const driver::CellValue& value,
                          std::string_view type, std::string& out, bool floats_as_bytes) {
    if (value.kind() == CellKind::Float && is_single_precision_type(dialect, type))
        return sql_literal_of_type(dialect, driver::single_precision_key(value), type, out,
                                   floats_as_bytes);
    return sql_literal_of_type(dialect, value, type, out, floats_as_bytes);
}

driver::CellValue compared_value(driver::SqlDialect dialect, const driver::CellValue& value,
                                 std::string_view type) {
    if (value.kind() == CellKind::Float && is_single_precision_type(dialect, type))
        return driver::single_precision_key(value);
    if (value.kind() == CellKind::Text && is_mysql_bit_type(dialect, type)) {
        if (const auto number = mysql_bit_number(value.payload()))
            return driver::CellValue::from_uint(*number);
        return value;
    }
    if (value.holds_payload() && value.payload().size() <= 8 && is_mysql_bit_type(dialect, type))
        return driver::CellValue::from_uint(mysql_bit_bytes_number(value.payload()));
    return value;
}

std::string unwritable_value_message(std::string_view column, std::string_view type) {
    return fmt::format(
        "The value of column {} ({}) cannot be written back: it is not a value of "
        "that type",
        column, type);
}

}  // namespace velmo::db::sql
