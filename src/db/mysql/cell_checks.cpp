/*
 * Validates an edited cell for its column and returns the value to bind, or a validation error
 * that names the column. coerce_cell settles NULL first, then picks a branch by the exact
 * data_type: integer, BIT and floating or decimal types go to helpers that may change the cell's
 * kind, while date and time types are checked as text and returned as text. The check functions
 * return a reason or nothing, and their callers wrap the reason in an error. Integers pass through
 * Int128, so that signed and unsigned 64-bit ranges share one parser and one comparison.
 */
#include "db/mysql/cell_checks.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <expected>
#include <limits>
#include <vector>

#include "db/sql/bit_literal.h"
#include "db/sql_split/white_space_trim.h"

namespace velmo::db::mysql {

using driver::CellKind;
using driver::CellValue;
using driver::DbError;
using driver::ValidationError;

namespace {

using Int128 = __int128;

std::string_view trimmed(std::string_view text) {
    return sql_split::trim_white_space(text);
}

// The value as an error quotes it: the payload untouched, blanks included, for a cell that holds
// text, and the display form for the rest.
std::string value_text(const CellValue& cell) {
    return cell.holds_text() ? std::string(cell.payload()) : driver::cell_display_text(cell);
}

DbError typed_error(const driver::ColumnDescription& column, std::string label,
                    const CellValue& cell, std::string reason) {
    return DbError::validation({ValidationError::InvalidValue{
        column.name, std::move(label), value_text(cell), std::move(reason)}});
}

DbError date_error(const driver::ColumnDescription& column, std::string value, std::string reason) {
    return DbError::validation(
        {ValidationError::InvalidDateTime{column.name, std::move(value), std::move(reason)}});
}

std::string int128_text(Int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    std::string digits;
    while (value != 0) {
        // The remainder has the sign of the value, so each digit is negated rather than the whole
        // number: -128 % 10 is -8, which gives '8'. Negating the value first would overflow for
        // the smallest Int128.
        const int digit = static_cast<int>(value % 10);
        digits.insert(digits.begin(), static_cast<char>('0' + (negative ? -digit : digit)));
        value /= 10;
    }
    return negative ? "-" + digits : digits;
}

// Reads like a standard integer parse: the error is its usual description.
std::expected<Int128, std::string> parse_int128(std::string_view text, bool allow_minus) {
    // With allow_minus false a leading '-' stays in the text and fails as an invalid digit, so
    // such callers never get a negative number.
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || (allow_minus && text.front() == '-'))) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::unexpected("invalid digit found in string");
    // All ones shifted right by one bit is 2^127 - 1, the largest Int128.
    constexpr Int128 kMax = static_cast<Int128>((~static_cast<unsigned __int128>(0)) >> 1);
    Int128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::unexpected("invalid digit found in string");
        const int digit = c - '0';
        if (negative) {
            // Negative numbers are built downwards, since the smallest Int128 has no positive
            // counterpart. The test comes before the multiplication because signed overflow is
            // undefined. Division truncates towards zero, which makes the bound exact: with a
            // minimum of -128 and digit 8 the limit is -120 / 10 = -12, so -12 goes on to -128;
            // with digit 9 it is -11, and -12 is refused.
            if (value < (-kMax - 1 + digit) / 10)
                return std::unexpected("number too small to fit in target type");
            value = value * 10 - digit;
        } else {
            if (value > (kMax - digit) / 10)
                return std::unexpected("number too large to fit in target type");
            value = value * 10 + digit;
        }
    }
    return value;
}

// None unless the whole text is one number, so "1.5x" is refused. from_chars also reads "inf" and
// "nan", which callers must rule out themselves.
std::optional<double> parse_float(std::string_view text) {
    // from_chars takes no leading '+', so one is dropped here; a second one is refused.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (end != text.data() + text.size()) return std::nullopt;
    // from_chars leaves value untouched when the result is out of range. Infinity stands for a
    // literal such as "1e400", so the caller can tell it from text that is no number.
    if (ec == std::errc::result_out_of_range) return text.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    auto value = parse_int128(text, false);
    // No lower bound is tested, because a parse without a minus cannot give a negative number.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

std::optional<std::int32_t> parse_i32(std::string_view text) {
    auto value = parse_int128(text, true);
    if (!value || *value > std::numeric_limits<std::int32_t>::max() ||
        *value < std::numeric_limits<std::int32_t>::min())
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

// Empty parts are kept, so callers can check the number of separators by the size: "12::30" gives
// three parts and an empty text gives one. The parts are views into text.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

struct IntegerRange {
    Int128 min;
    Int128 max;
};

// Bounds by exact type name, none for a type outside the table. An unsigned column starts at 0 and
// ends at umax: "tinyint" gives -128..127, or 0..255 when unsigned.
std::optional<IntegerRange> integer_range(std::string_view type, bool is_unsigned) {
    struct Row {
        std::string_view type;
        Int128 min, max, umax;
    };
    static const Row rows[] = {
        {"tinyint", -128, 127, 255},
        {"smallint", -32768, 32767, 65535},
        {"mediumint", -8388608, 8388607, 16777215},
        {"int", -2147483648LL, 2147483647, 4294967295LL},
        {"integer", -2147483648LL, 2147483647, 4294967295LL},
        {"bigint", std::numeric_limits<std::int64_t>::min(),
         std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& row : rows)
        if (row.type == type)
            return is_unsigned ? IntegerRange{0, row.umax} : IntegerRange{row.min, row.max};
    return std::nullopt;
}

// Call this only after a range check: the casts would wrap a value that does not fit 64 bits.
CellValue integer_cell(Int128 value, bool is_unsigned) {
    return is_unsigned ? CellValue::from_uint(static_cast<std::uint64_t>(value))
                       : CellValue::from_int(static_cast<std::int64_t>(value));
}

// The result's kind follows the column, not the cell: an unsigned 5 for a signed column comes back
// as a signed 5.
std::expected<CellValue, DbError> coerce_integer(const CellValue& cell,
                                                 const driver::ColumnDescription& column,
                                                 IntegerRange range, bool is_unsigned) {
    // A BIT column is labelled with its full column_type, because its range depends on the width,
    // which data_type leaves out.
    const std::string label = column.data_type == "bit" ? column.column_type
                              : is_unsigned             ? column.data_type + " unsigned"
                                                        : column.data_type;
    const std::string range_text =
        is_unsigned ? fmt::format("Out of the allowed range 0..={}", int128_text(range.max))
                    : fmt::format("Out of the allowed range {}..={}", int128_text(range.min),
                                  int128_text(range.max));
    auto checked = [&](Int128 value) -> std::expected<CellValue, DbError> {
        if (value < range.min || value > range.max)
            return std::unexpected(typed_error(column, label, cell, range_text));
        return integer_cell(value, is_unsigned);
    };
    switch (cell.kind()) {
        case CellKind::Int:
            // A negative number for an unsigned column is caught by range.min, which is then 0.
            return checked(cell.as_int());
        case CellKind::UInt:
            return checked(static_cast<Int128>(cell.as_uint()));
        case CellKind::Text: {
            const std::string_view text = trimmed(cell.payload());
            if (text.empty())
                return std::unexpected(typed_error(
                    column, label, cell,
                    "Integer column cannot be set to an empty string; to clear it, set the "
                    "value to NULL explicitly"));
            auto value = parse_int128(text, !is_unsigned);
            if (!value)
                return std::unexpected(
                    typed_error(column, label, cell,
                                fmt::format("{}: {}",
                                            is_unsigned ? "Cannot parse as unsigned integer"
                                                        : "Cannot parse as integer",
                                            value.error())));
            // The lower bound needs no test: the parse above refuses a minus for an unsigned
            // column. The text "300" for an unsigned tinyint fails here, with 255 as the quoted
            // maximum.
            if (is_unsigned && *value > range.max)
                return std::unexpected(
                    typed_error(column, label, cell,
                                fmt::format("Value exceeds the unsigned integer maximum {}",
                                            int128_text(range.max))));
            if (!is_unsigned && (*value < range.min || *value > range.max))
                return std::unexpected(
                    typed_error(column, label, cell,
                                fmt::format("Value is outside the signed integer range {}..={}",
                                            int128_text(range.min), int128_text(range.max))));
            return integer_cell(*value, is_unsigned);
        }
        // Floats end here too, even whole ones such as 3.0: nothing is rounded or truncated to fit
        // an integer column.
        default:
            return std::unexpected(
                typed_error(column, label, cell,
                            "A value of this type cannot be assigned to an integer column"));
    }
}

// A BIT(M) value is the number below 2^M that the server reads; its bytes (as a 0x literal
// reads) are that number big-endian, and a text is read as the filter and a copied INSERT read it.
std::expected<CellValue, DbError> coerce_bit(const CellValue& cell,
                                             const driver::ColumnDescription& column) {
    const unsigned width = sql::mysql_bit_width(column.column_type);
    // Int128 leaves room for a width of 64, where a 64-bit shift could not form 2^64. BIT(4) gives
    // 16 - 1 = 15.
    const Int128 max = (static_cast<Int128>(1) << width) - 1;
    const IntegerRange range{0, max};
    // Eight bytes fill the 64-bit number; a longer value falls through to coerce_integer, which
    // refuses the Bytes kind. A number out of range is quoted in the error as that number, not as
    // the bytes.
    if (cell.kind() == CellKind::Bytes && cell.payload().size() <= 8)
        return coerce_integer(CellValue::from_uint(sql::mysql_bit_bytes_number(cell.payload())),
                              column, range, true);
    // A bit or hex literal as its number; decimal digits keep the integer's own messages.
    const std::string_view digits = "0123456789 \t\r\n";
    // Text of digits and blanks alone skips the literal reading, so "101" is the decimal 101. Text
    // that is not read as a literal either goes on to the integer parser, which words the error.
    if (cell.kind() == CellKind::Text &&
        cell.payload().find_first_not_of(digits) != std::string_view::npos)
        if (const auto number = sql::mysql_bit_number(cell.payload()))
            return coerce_integer(CellValue::from_uint(*number), column, range, true);
    return coerce_integer(cell, column, range, true);
}

// Exact types keep whole numbers as they came and text apart from its outer blanks, while FLOAT
// and DOUBLE get a double. A finite float cell passes unchanged for both.
std::expected<CellValue, DbError> coerce_numeric(const CellValue& cell,
                                                 const driver::ColumnDescription& column) {
    const bool exact = column.data_type == "decimal" || column.data_type == "numeric";
    switch (cell.kind()) {
        case CellKind::Int:
        case CellKind::UInt:
            // A DECIMAL keeps every digit of a whole number; a double would round past 2^53.
            if (exact) return cell;
            return CellValue::from_float(cell.kind() == CellKind::Int
                                             ? static_cast<double>(cell.as_int())
                                             : static_cast<double>(cell.as_uint()));
        case CellKind::Float:
            if (!std::isfinite(cell.as_float()))
                return std::unexpected(
                    typed_error(column, column.data_type, cell, "Cannot be NaN or Infinite"));
            return cell;
        case CellKind::Text: {
            const std::string_view text = trimmed(cell.payload());
            if (text.empty())
                return std::unexpected(typed_error(
                    column, column.data_type, cell,
                    "Float/numeric column cannot be set to an empty string; to clear it, set the "
                    "value to NULL explicitly"));
            // For an exact type this is only a check of the syntax; the double is then dropped.
            auto value = parse_float(text);
            if (!value)
                return std::unexpected(
                    typed_error(column, column.data_type, cell,
                                "Cannot parse as a valid floating-point number: invalid float "
                                "literal"));
            if (!std::isfinite(*value)) {
                // A finite literal too large for a double is still a valid DECIMAL text.
                const bool literal_inf = text.find_first_of("iInN") != std::string_view::npos;
                // The words for infinity and NaN contain an i or an n, which digits and exponents
                // do not. So "1e400" passes for a DECIMAL and is refused for a DOUBLE, while "inf"
                // is refused for both.
                if (literal_inf || !exact)
                    return std::unexpected(typed_error(column, column.data_type, cell,
                                                       "Value cannot be NaN or Infinite"));
            }
            // Binding the text rather than the double keeps digits that a double cannot hold, as
            // in "0.12345678901234567890".
            if (exact) return CellValue::from_text(text);
            return CellValue::from_float(*value);
        }
        default:
            return std::unexpected(typed_error(column, column.data_type, cell,
                                               "A value of this type cannot be assigned to a "
                                               "numeric column"));
    }
}

// Returns the first reason against the clock, or none. All three parts are parsed before any range
// is tested, so "99:xx:00" is refused for its minute. The caller sets the hour limit: 838 for
// TIME, 23 for a time of day.
std::optional<std::string> check_clock(std::string_view hours_text, std::string_view minutes_text,
                                       std::string_view seconds_text, std::uint32_t max_hour,
                                       std::string_view hour_reason) {
    auto hours = parse_u32(hours_text);
    if (!hours) return "Hour must be a valid number";
    auto minutes = parse_u32(minutes_text);
    if (!minutes) return "Minute must be a valid number";
    // Seconds are read as a float so that a fraction such as 59.999 passes. NaN needs its own
    // test, since both range comparisons below are false for it.
    auto seconds = parse_float(seconds_text);
    if (!seconds || std::isnan(*seconds)) return "Second must be a valid number";
    if (*hours > max_hour) return std::string(hour_reason);
    if (*minutes > 59) return "Minute must be between 00 and 59";
    if (*seconds < 0 || *seconds >= 60) return "Second must be between 00 and 59";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> check_date_text(std::string_view text) {
    // A sign in front of the year adds an empty part: "-2024-01-02" splits into four and is
    // refused for its format.
    const auto parts = split(text, '-');
    if (parts.size() != 3) return "Date must be in YYYY-MM-DD format";
    auto year = parse_i32(parts[0]);
    if (!year) return "Year must be a valid number";
    auto month = parse_u32(parts[1]);
    if (!month) return "Month must be a valid number";
    auto day = parse_u32(parts[2]);
    if (!day) return "Day must be a valid number";
    if (*year < 0 || *year > 9999) return "Year must be between 0001 and 9999";
    if (*month > 12) return "Month must be between 01 and 12";
    // Zero dates and dates with a zero year, month or day are values of their own, which the
    // server reads back: its sql_mode decides whether it takes them.
    if (*year == 0 || *month == 0 || *day == 0) return std::nullopt;
    static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is 1 to 12 by now, as larger ones were refused and 0 has already returned, so the
    // index stays inside the table.
    std::uint32_t length = kDays[*month - 1];
    // A century year is leap only when 400 divides it: February has 29 days in 2000, while
    // 1900-02-29 is refused with a length of 28.
    const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
    if (*month == 2 && leap) length = 29;
    if (*day == 0 || *day > length)
        return fmt::format("Number of days in {}-{} must be between 1 and {}", *year, *month,
                           length);
    return std::nullopt;
}

std::optional<std::string> check_year_text(std::string_view text) {
    auto value = parse_int128(trimmed(text), false);
    // The two limits give different reasons: 70000 is not taken as a number for a year, while 3000
    // gets the YEAR range message. "0000" reads as 0 and passes.
    if (!value || *value > 65535) return "Year must be a valid number";
    if (*value != 0 && (*value < 1901 || *value > 2155))
        return "YEAR must be between 1901 and 2155, or 0000";
    return std::nullopt;
}

// A number that passes keeps its kind, while text becomes an integer, so "0000" is bound as 0.
std::expected<CellValue, DbError> coerce_year(const CellValue& cell,
                                              const driver::ColumnDescription& column) {
    switch (cell.kind()) {
        case CellKind::Int:
        case CellKind::UInt: {
            // Numbers go through their text so that they meet the same rules as typed years; a
            // negative one fails at its minus sign.
            const std::string digits = driver::cell_display_text(cell);
            if (auto reason = check_year_text(digits))
                return std::unexpected(date_error(column, digits, *reason));
            return cell;
        }
        case CellKind::Text:
        case CellKind::DateTime: {
            const std::string text(cell.payload());
            if (auto reason = check_year_text(text))
                return std::unexpected(date_error(column, text, *reason));
            // The parse cannot fail here, as check_year_text has just read the same trimmed text
            // in the same way.
            return CellValue::from_int(
                static_cast<std::int64_t>(*parse_int128(trimmed(text), false)));
        }
        default:
            return std::unexpected(date_error(column, driver::cell_display_text(cell),
                                              "YEAR column must be a 4-digit year"));
    }
}

std::expected<CellValue, DbError> coerce_cell(const CellValue& cell,
                                              const driver::ColumnDescription& column) {
    // NULL is settled before the type branches, so they need not handle it. Empty text is not NULL
    // and goes on to the check of its type.
    if (cell.is_null()) {
        if (column.nullable) return CellValue::null();
        return std::unexpected(DbError::validation({ValidationError::NotNull{column.name}}));
    }
    const std::string& type = column.data_type;
    // data_type is the bare type name; the attribute stands in the full column_type, as in "int
    // unsigned".
    const bool is_unsigned = column.column_type.find("unsigned") != std::string::npos;
    if (auto range = integer_range(type, is_unsigned))
        return coerce_integer(cell, column, *range, is_unsigned);
    if (type == "bit") return coerce_bit(cell, column);
    if (type == "float" || type == "double" || type == "decimal" || type == "numeric")
        return coerce_numeric(cell, column);
    // A DateTime cell carries its value as text in the payload, so the same parsers check it as
    // check typed text.
    const bool text_like = cell.kind() == CellKind::Text || cell.kind() == CellKind::DateTime;
    if (type == "date") {
        if (!text_like)
            return std::unexpected(
                date_error(column, value_text(cell), "Date column requires the format YYYY-MM-DD"));
        if (auto reason = check_date_text(cell.payload()))
            return std::unexpected(date_error(column, value_text(cell), *reason));
        return CellValue::from_text(cell.payload());
    }
    if (type == "time") {
        if (!text_like)
            return std::unexpected(date_error(column, value_text(cell),
                                              "Time column requires the format [-]HH:MM:SS"));
        std::string_view text = trimmed(cell.payload());
        // The sign and outer blanks are removed for the check only: "-12:30:00" is checked as 12,
        // 30 and 00, because parse_u32 would refuse the minus. The payload is returned with both
        // still in place.
        if (text.starts_with('-')) text.remove_prefix(1);
        const auto parts = split(text, ':');
        if (parts.size() != 3)
            return std::unexpected(
                date_error(column, value_text(cell), "Time must be in [-]HH:MM:SS format"));
        if (auto reason = check_clock(parts[0], parts[1], parts[2], 838,
                                      "MySQL TIME hour must be between 0 and 838"))
            return std::unexpected(date_error(column, value_text(cell), *reason));
        return CellValue::from_text(cell.payload());
    }
    if (type == "datetime" || type == "timestamp") {
        if (!text_like)
            return std::unexpected(
                date_error(column, value_text(cell),
                           "Date/time column requires the format YYYY-MM-DD HH:MM:SS"));
        const std::string_view text = trimmed(cell.payload());
        // Either separator is taken, so "2024-01-02 03:04:05" and "2024-01-02T03:04:05" both split
        // at index 10. The trim has to come first, or a leading space would be found as the
        // separator.
        auto at = text.find(' ');
        if (at == std::string_view::npos) at = text.find('T');
        if (at == std::string_view::npos)
            return std::unexpected(date_error(column, value_text(cell),
                                              "Date/time must be in YYYY-MM-DD HH:MM:SS format"));
        if (auto reason = check_date_text(text.substr(0, at)))
            return std::unexpected(date_error(column, value_text(cell), *reason));
        // A zone suffix does not pass: "03:04:05+02:00" splits into four parts, and "05Z" is no
        // number for the seconds.
        const auto parts = split(text.substr(at + 1), ':');
        if (parts.size() != 3)
            return std::unexpected(
                date_error(column, value_text(cell), "Time part must be in HH:MM:SS format"));
        if (auto reason =
                check_clock(parts[0], parts[1], parts[2], 23, "Hour must be between 00 and 23"))
            return std::unexpected(date_error(column, value_text(cell), *reason));
        return CellValue::from_text(cell.payload());
    }
    if (type == "year") return coerce_year(cell, column);
    // The remaining types get no check here. A kind that holds text but is not Text is bound as
    // plain text, and anything else is returned as it came.
    if (cell.holds_text() && cell.kind() != CellKind::Text)
        return CellValue::from_text(cell.payload());
    return cell;
}

}  // namespace velmo::db::mysql
