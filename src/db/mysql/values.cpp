/*
 * Takes each server value through one decision, decode_value, which writes NULLs and numbers
 * straight into the cell and only names the kind of a text, byte or date-time payload.
 * cell_from_bytes and store_value both build on it and differ in where that payload ends up. A
 * number that does not parse whole stays text, so the digits the server sent still show. The
 * temporal formatters build their text in a scratch buffer on the stack and copy it to the
 * caller's.
 */
#include "db/mysql/values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "db/sql/bit_literal.h"
#include "lib/utf8.h"

namespace velmo::db::mysql {

using driver::CellKind;
using driver::CellValue;

namespace {

// By the codes column_type_name lists, this takes varchar, the blob and text family, char and
// geometry. Json (245), decimal (246), enum (247) and set (248) lie below the bound, so a binary
// character set does not turn them into bytes in decode_value.
bool is_string_type(std::uint8_t type) {
    return type == 15 || type >= 249;
}

std::optional<double> parse_double(std::string_view text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: from_chars stops quietly at the first character it cannot use, so
    // "1.5x" would read as 1.5, and "1e999" reports out of range.
    if (ec != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

}  // namespace

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // A digit must follow the optional sign, so "", "+" and "+-5" are refused. Overflow is left to
    // from_chars: 18446744073709551615 is read, one more gives none.
    if (text.empty() || text.front() < '0' || text.front() > '9') return {};
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() < '0' || text.front() > '9') return {};
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (ec != std::errc() || end != text.data() + text.size()) return {};
    // The magnitude is read unsigned because the negative range reaches one further than the
    // positive. For "-9223372036854775808" it is kMax + 1, which has no positive int64 to negate,
    // so the minimum is returned by name; the same digits without the minus are refused.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > kMax + 1) return {};
        return magnitude == kMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                     : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > kMax) return {};
    return static_cast<std::int64_t>(magnitude);
}

std::optional<CellKind> decode_value(std::optional<std::string_view> bytes,
                                     const ColumnInfo& column, CellValue& cell) {
    if (!bytes) {
        cell = CellValue::null();
        return std::nullopt;
    }
    const std::string_view text = *bytes;
    // A BIT value comes as its big-endian bytes; it is shown and written back as the number
    // `bit_col + 0` reads.
    if (column.type == kBitType && text.size() <= 8) {
        // Eight bytes fill the 64-bit number; a longer value falls through to the tests below. The
        // two bytes 01 02 read as 258.
        cell = CellValue::from_uint(sql::mysql_bit_bytes_number(text));
        return std::nullopt;
    }
    // Flag and character set are both asked: text with a binary collation carries the flag too,
    // and numbers and dates carry the binary character set. This comes before the UTF-8 test, so a
    // blob that happens to hold readable text is still bytes.
    if (is_string_type(column.type) && (column.flags & kBinaryFlag) != 0 &&
        column.charset == kBinaryCharset)
        return CellKind::Bytes;
    if (!lib::is_valid_utf8(text)) return CellKind::Bytes;
    switch (column.type) {
        case 1:
        case 2:
        case 3:
        case 8:
        case 9:
        case 13:
            // The unsigned flag picks the reader, since the upper half of a bigint unsigned does
            // not fit the signed one.
            if ((column.flags & kUnsignedFlag) != 0) {
                if (auto value = parse_unsigned(text)) {
                    cell = CellValue::from_uint(*value);
                    return std::nullopt;
                }
            } else if (auto value = parse_signed(text)) {
                cell = CellValue::from_int(*value);
                return std::nullopt;
            }
            return CellKind::Text;
        case 4:
        case 5:
            if (auto value = parse_double(text)) {
                cell = CellValue::from_float(*value);
                return std::nullopt;
            }
            return CellKind::Text;
        // Time (11) is not among these and goes to the default as text. Decimals go there too,
        // which keeps every digit where a double would round.
        case 7:
        case 10:
        case 12:
            return CellKind::DateTime;
        default:
            return CellKind::Text;
    }
}

CellValue cell_from_bytes(std::optional<std::string_view> bytes, const ColumnInfo& column) {
    CellValue cell;
    const std::optional<CellKind> kind = decode_value(bytes, column, cell);
    // No kind means decode_value has already set the cell, to NULL or to a number.
    if (!kind || !bytes) return cell;
    if (*kind == CellKind::Bytes) return CellValue::from_bytes(*bytes);
    return *kind == CellKind::DateTime ? CellValue::from_date_time(*bytes)
                                       : CellValue::from_text(*bytes);
}

void store_value(std::optional<std::string_view> bytes, const ColumnInfo& column,
                 driver::ResultSet& rows, std::size_t row, std::size_t column_index) {
    // Decodes into the row's own cell, so NULLs and numbers need no second step. Row and column
    // must already exist in `rows`.
    const std::optional<CellKind> kind = decode_value(bytes, column, rows.row(row)[column_index]);
    if (kind && bytes) rows.set_payload(row, column_index, *kind, *bytes);
}

namespace {

// `value` in decimal with at least `width` digits (zeros before), at `at`: the end written.
char* put_digits(char* at, unsigned long long value, int width) {
    // The largest 64-bit value has 20 digits. They come out last digit first and are copied back
    // in reverse; the do-while makes 0 write one digit. With width 2, 5 gives "05" and 838 stays
    // "838", as the width never cuts.
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i) *at++ = '0';
    while (count > 0) *at++ = digits[--count];
    return at;
}

// Written by hand, not through a format string: a backup formats a million of these.
struct TemporalText {
    char text[128];
    // Points into this object's own array, so a copy would go on writing into the first one: build
    // it in place and chain the calls. Writes are not checked against the array's size; with
    // 32-bit unsigned fields the longest date text takes 86 characters.
    char* end = text;

    TemporalText& digits(unsigned long long value, int width) {
        end = put_digits(end, value, width);
        return *this;
    }
    TemporalText& put(char c) {
        *end++ = c;
        return *this;
    }
    // Cuts the text at the size of `out`. The view points into `out`, not into this object, and so
    // outlives it.
    std::string_view into(TemporalBuffer& out) const {
        const std::size_t size = std::min(static_cast<std::size_t>(end - text), out.size());
        std::copy_n(text, size, out.data());
        return std::string_view(out.data(), size);
    }
};

}  // namespace

std::string_view format_date(const DateValue& d, TemporalBuffer& out) {
    TemporalText text;
    text.digits(d.year, 4).put('-').digits(d.month, 2).put('-').digits(d.day, 2);
    // The time is dropped only when it is all zero and the value is not marked as having one; a
    // nonzero time is written even without the mark.
    if (!d.has_time && d.hour == 0 && d.minute == 0 && d.second == 0 && d.microsecond == 0)
        return text.into(out);
    text.put(' ').digits(d.hour, 2).put(':').digits(d.minute, 2).put(':').digits(d.second, 2);
    // Six digits keep the fraction's place value: 5 microseconds are ".000005".
    if (d.microsecond != 0) text.put('.').digits(d.microsecond, 6);
    return text.into(out);
}

std::string_view format_time(const TimeValue& t, TemporalBuffer& out) {
    // Days are folded into the hours, which may pass 24: 34 days and 22 hours give 838. Widening
    // first keeps the product from wrapping.
    const unsigned long long hours = static_cast<unsigned long long>(t.days) * 24 + t.hours;
    TemporalText text;
    if (t.negative) text.put('-');
    text.digits(hours, 2).put(':').digits(t.minutes, 2).put(':').digits(t.seconds, 2);
    if (t.microseconds != 0) text.put('.').digits(t.microseconds, 6);
    return text.into(out);
}

std::string date_text(const DateValue& d) {
    TemporalBuffer buffer;
    // Copied into a string because the view would dangle once `buffer` is gone.
    return std::string(format_date(d, buffer));
}

std::string time_text(const TimeValue& t) {
    TemporalBuffer buffer;
    return std::string(format_time(t, buffer));
}

// A plain cast of 0.1f gives 0.10000000149011612; its shortest digits "0.1", read again as a
// double, give 0.1.
double widen_float(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec == std::errc()) {
        // The largest floats' shortest digits read as doubles beyond the float range, which a
        // FLOAT column refuses: those keep their exact value.
        if (auto read = parse_double(std::string_view(buffer, end - buffer));
            read && std::fabs(*read) <= std::numeric_limits<float>::max())
            return *read;
    }
    // Infinities and NaN end here too, as neither passes the comparison with the largest float.
    return static_cast<double>(value);
}

std::optional<std::string> column_type_name(const ColumnInfo& column) {
    // Here the character set alone tells binary from varchar's kind; decode_value asks for the
    // flag as well.
    const bool binary = column.charset == kBinaryCharset;
    std::string name;
    switch (column.type) {
        case 0:
        case 246:
            name = "decimal";
            break;
        case 1:
            name = column.length == 1 ? "tinyint(1)" : "tinyint";
            break;
        case 2:
            name = "smallint";
            break;
        case 3:
            name = "int";
            break;
        case 4:
            name = "float";
            break;
        case 5:
            name = "double";
            break;
        case 7:
        case 17:
            name = "timestamp";
            break;
        case 8:
            name = "bigint";
            break;
        case 9:
            name = "mediumint";
            break;
        case 10:
        case 14:
            name = "date";
            break;
        case 11:
        case 19:
            name = "time";
            break;
        case 12:
        case 18:
            name = "datetime";
            break;
        case 13:
            name = "year";
            break;
        case 15:
        case 253:
            name = binary ? "varbinary" : "varchar";
            break;
        case 16:
            name = "bit";
            break;
        case 245:
            name = "json";
            break;
        case 247:
            name = "enum";
            break;
        case 248:
            name = "set";
            break;
        case 249:
        case 250:
        case 251:
        case 252:
            name = binary ? "blob" : "text";
            break;
        case 254:
            name = binary ? "binary" : "char";
            break;
        case 255:
            name = "geometry";
            break;
        default:
            return std::nullopt;
    }
    // Year is left out although decode_value reads its unsigned flag, so its name stays plain
    // "year".
    const bool integer = column.type == 1 || column.type == 2 || column.type == 3 ||
                         column.type == 8 || column.type == 9;
    if (integer && (column.flags & kUnsignedFlag) != 0) name += " unsigned";
    return name;
}

}  // namespace velmo::db::mysql
