/*
 * Converts between PostgreSQL's text format and cells. postgres_text_cell picks the cell kind from
 * the column's type oid and falls back to plain text when a number does not parse, so an
 * unexpected spelling is shown instead of lost. postgres_param_text goes the other way for bound
 * parameters, and postgres_builtin_type_name names the known oids without a query. None of the
 * functions keeps state or reports an error.
 */
#include "db/driver/postgres_text_values.h"

#include <charconv>

namespace velmo::db::driver {

namespace {

// Built-in oids of pg_type.
enum : PostgresOid {
    kBool = 16,
    kBytea = 17,
    kChar = 18,
    kName = 19,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kText = 25,
    kOid = 26,
    kJson = 114,
    kXml = 142,
    kFloat4 = 700,
    kFloat8 = 701,
    kMoney = 790,
    kBpchar = 1042,
    kVarchar = 1043,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestamptz = 1184,
    kInterval = 1186,
    kTimetz = 1266,
    kNumeric = 1700,
    kUuid = 2950,
    kJsonb = 3802,
};

// Gives -1 for a character that is no hex digit, which bytea_cell takes as a sign that the text is
// not hex output.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// bytea's hex output ("\x0102"); the old escape output is kept as it stands.
CellValue bytea_cell(std::string_view text) {
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') return CellValue::from_bytes(text);
    std::string bytes;
    bytes.reserve((text.size() - 2) / 2);
    // Two digits make one byte: "\x4a" gives high 4 and low 10, so 4 * 16 + 10 = 74. The bound `i
    // + 1` keeps the second digit inside the text.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        const int high = hex_digit(text[i]);
        const int low = hex_digit(text[i + 1]);
        // One bad digit discards the bytes decoded so far, and the whole text is kept instead,
        // prefix included.
        if (high < 0 || low < 0) return CellValue::from_bytes(text);
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    return CellValue::from_bytes(bytes);
}

// Accepts a number only if it uses up the whole text and fits T: "12" parses, while "12a", an
// empty text and an out-of-range value give none. from_chars ignores the locale, so the decimal
// separator is always a point.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

CellValue postgres_text_cell(PostgresOid oid, std::string_view text) {
    switch (oid) {
        case kInt2:
        case kInt4:
        case kInt8:
            // All three widths share the signed 64-bit cell, which holds the full int8 range.
            if (auto number = parse_number<std::int64_t>(text)) return CellValue::from_int(*number);
            return CellValue::from_text(text);
        case kOid:
            // Oids are unsigned 32-bit numbers, so they go into an unsigned cell.
            if (auto number = parse_number<std::uint64_t>(text))
                return CellValue::from_uint(*number);
            return CellValue::from_text(text);
        case kFloat4:
        case kFloat8:
            // NaN and Infinity are spelled out by the server; keep them as text.
            if (auto number = parse_number<double>(text)) return CellValue::from_float(*number);
            return CellValue::from_text(text);
        case kBytea:
            return bytea_cell(text);
        // Dates and times keep the server's spelling; nothing is parsed here.
        case kDate:
        case kTime:
        case kTimestamp:
        case kTimestamptz:
        case kInterval:
        case kTimetz:
            return CellValue::from_date_time(text);
        // Also takes numeric, whose digits a double could round, as well as bool, uuid, json and
        // types without a constant above.
        default:
            return CellValue::from_text(text);
    }
}

std::optional<std::string> postgres_builtin_type_name(PostgresOid oid) {
    switch (oid) {
        case kBool:
            return "bool";
        case kBytea:
            return "bytea";
        case kChar:
            return "char";
        case kName:
            return "name";
        case kInt8:
            return "int8";
        case kInt2:
            return "int2";
        case kInt4:
            return "int4";
        case kText:
            return "text";
        case kOid:
            return "oid";
        case kJson:
            return "json";
        case kXml:
            return "xml";
        case kFloat4:
            return "float4";
        case kFloat8:
            return "float8";
        case kMoney:
            return "money";
        case kBpchar:
            return "bpchar";
        case kVarchar:
            return "varchar";
        case kDate:
            return "date";
        case kTime:
            return "time";
        case kTimestamp:
            return "timestamp";
        case kTimestamptz:
            return "timestamptz";
        case kInterval:
            return "interval";
        case kTimetz:
            return "timetz";
        case kNumeric:
            return "numeric";
        case kUuid:
            return "uuid";
        case kJsonb:
            return "jsonb";
        default:
            // No name here makes describe_columns in the row stream ask pg_type.
            return std::nullopt;
    }
}

std::optional<std::string> postgres_param_text(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Null:
            return std::nullopt;
        // Writes the hex form that bytea_cell reads: byte 74 is 0x4a, whose upper four bits give
        // '4' and lower four 'a'. BoundParams sends bytes in binary itself and does not come
        // through here.
        case CellKind::Bytes: {
            static constexpr char digits[] = "0123456789abcdef";
            std::string out = "\\x";
            for (const std::uint8_t byte : value.payload_bytes()) {
                out.push_back(digits[byte >> 4]);
                out.push_back(digits[byte & 0x0f]);
            }
            return out;
        }
        case CellKind::Float:
            // With no precision given, fmt writes the shortest digits that read back as the same
            // double, so 0.1 is sent as "0.1" without loss.
            return fmt::format("{}", value.as_float());
        default:
            return cell_display_text(value);
    }
}

}  // namespace velmo::db::driver
