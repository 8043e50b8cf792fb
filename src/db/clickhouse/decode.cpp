/*
 * Turns ClickHouse values that arrive as text into typed cells. parse_column_type reduces a
 * column's type text to a category and a nullable flag; decode_field then takes a raw
 * tab-separated field, tells NULL apart, undoes the escapes and lets decode_bytes choose the cell
 * by category. A result is either a finished cell or a payload of bytes with a kind, which
 * field_cell turns into a cell. Payload bytes may lie in the caller's scratch buffers, so use a
 * field before decoding another with the same scratch. decode_value is the route for bytes that
 * carry no escapes and whose NULL is told separately.
 */
#include "db/clickhouse/decode.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "lib/utf8.h"

namespace velmo::db::clickhouse {

using driver::CellKind;
using driver::CellValue;

namespace {

// Returns a view into the caller's text, empty when there is nothing but white space.
std::string_view trim(std::string_view text) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// The position of the quote that closes the one at `open` (a string's, or a backquoted name's),
// past the end when none does.
std::size_t quote_end(std::string_view text, std::size_t open) {
    const char quote = text[open];
    std::size_t i = open + 1;
    // A backslash skips the byte after it, so in 'it\'s' the inner quote does not close. A
    // backslash as the last byte moves the result one past text.size(), so callers must compare
    // with >= or <, not ==.
    for (; i < text.size() && text[i] != quote; ++i)
        if (text[i] == '\\') ++i;
    return i;
}

bool is_quote(char c) {
    return c == '\'' || c == '`';
}

// The position of the first comma outside brackets and quotes, or npos.
std::size_t first_top_level_comma(std::string_view list) {
    int depth = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (is_quote(c)) {
            // Lands on the closing quote and the loop steps past it; an unclosed quote ends the
            // loop and gives npos.
            i = quote_end(list, i);
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            // A stray closing bracket is ignored: a negative depth would hide the commas after it.
            if (depth > 0) --depth;
        } else if (c == ',' && depth == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

// Takes the bare name without arguments, matched exactly and with case. Other comes back both for
// unknown names and for known ones without a category, which is_type_text tells apart with
// is_other_type_name; a new type missing from both lists is refused there.
TypeCategory category_of(std::string_view base) {
    struct Entry {
        std::string_view name;
        TypeCategory category;
    };
    static constexpr std::array kNames = {
        Entry{"Int8", TypeCategory::SignedInt},
        Entry{"Int16", TypeCategory::SignedInt},
        Entry{"Int32", TypeCategory::SignedInt},
        Entry{"Int64", TypeCategory::SignedInt},
        Entry{"UInt8", TypeCategory::UnsignedInt},
        Entry{"UInt16", TypeCategory::UnsignedInt},
        Entry{"UInt32", TypeCategory::UnsignedInt},
        Entry{"UInt64", TypeCategory::UnsignedInt},
        Entry{"Bool", TypeCategory::Bool},
        Entry{"Float32", TypeCategory::Float},
        Entry{"Float64", TypeCategory::Float},
        Entry{"BFloat16", TypeCategory::Float},
        Entry{"Int128", TypeCategory::WideNumber},
        Entry{"Int256", TypeCategory::WideNumber},
        Entry{"UInt128", TypeCategory::WideNumber},
        Entry{"UInt256", TypeCategory::WideNumber},
        Entry{"Decimal", TypeCategory::WideNumber},
        Entry{"Decimal32", TypeCategory::WideNumber},
        Entry{"Decimal64", TypeCategory::WideNumber},
        Entry{"Decimal128", TypeCategory::WideNumber},
        Entry{"Decimal256", TypeCategory::WideNumber},
        Entry{"String", TypeCategory::Text},
        Entry{"FixedString", TypeCategory::Text},
        Entry{"Date", TypeCategory::DateTime},
        Entry{"Date32", TypeCategory::DateTime},
        Entry{"DateTime", TypeCategory::DateTime},
        Entry{"DateTime64", TypeCategory::DateTime},
        Entry{"Array", TypeCategory::Structured},
        Entry{"Tuple", TypeCategory::Structured},
        Entry{"Map", TypeCategory::Structured},
        Entry{"Nested", TypeCategory::Structured},
        Entry{"JSON", TypeCategory::Structured},
        Entry{"Object", TypeCategory::Structured},
        Entry{"Variant", TypeCategory::Structured},
        Entry{"Dynamic", TypeCategory::Structured},
        Entry{"Point", TypeCategory::Structured},
        Entry{"Ring", TypeCategory::Structured},
        Entry{"Polygon", TypeCategory::Structured},
        Entry{"MultiPolygon", TypeCategory::Structured},
        Entry{"LineString", TypeCategory::Structured},
        Entry{"MultiLineString", TypeCategory::Structured},
        Entry{"Geometry", TypeCategory::Structured},
        Entry{"AggregateFunction", TypeCategory::AggregateState},
    };
    for (const Entry& entry : kNames)
        if (entry.name == base) return entry.category;
    return TypeCategory::Other;
}

// Type names the server writes whose values need no category of their own.
bool is_other_type_name(std::string_view name) {
    // The length is written out: adding a name without raising it does not compile, and a length
    // too large would leave empty names in the list.
    static constexpr std::array<std::string_view, 26> kNames = {
        "Nullable",
        "LowCardinality",
        "SimpleAggregateFunction",
        "UUID",
        "IPv4",
        "IPv6",
        "Enum",
        "Enum8",
        "Enum16",
        "Nothing",
        "Time",
        "Time64",
        "IntervalNanosecond",
        "IntervalMicrosecond",
        "IntervalMillisecond",
        "IntervalSecond",
        "IntervalMinute",
        "IntervalHour",
        "IntervalDay",
        "IntervalWeek",
        "IntervalMonth",
        "IntervalQuarter",
        "IntervalYear",
        "Set",
        "Interval",
        "QBit",
    };
    return std::ranges::find(kNames, name) != kNames.end();
}

// Brackets that close in order, quoted texts skipped.
bool balanced(std::string_view text) {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (is_quote(c)) {
            i = quote_end(text, i);
            // An unclosed quote counts as unbalanced, as it could hide brackets.
            if (i >= text.size()) return false;
        } else if (c == '(' || c == '[') {
            ++depth;
        } else if (c == ')' || c == ']') {
            // Stops as soon as a bracket closes that was not opened: "a)(b" has equal counts but
            // fails here, so Tuple(a)(b) is not taken as one type.
            if (--depth < 0) return false;
        }
    }
    return depth == 0;
}

bool ends_with_paren(std::string_view text) {
    return text.ends_with(')');
}

// True only when the whole text is one number that fits Number: "12a" stops early and an overflow
// reports an error. For an unsigned Number, from_chars takes no minus sign, so "-1" fails too.
template <typename Number>
bool parse_whole(std::string_view text, Number& value) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // from_chars takes no plus sign, so it is removed here; the digit test keeps "+-5" from
        // then being read as -5.
        if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    }
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool parse_float(std::string_view text, double& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // nan, inf and -inf are values a write takes back; a number beyond the range stays text.
    return error == std::errc() && end == text.data() + text.size();
}

decode::Field payload(CellKind kind, std::string_view bytes) {
    decode::Field field;
    field.has_payload = true;
    field.payload_kind = kind;
    field.payload = bytes;
    return field;
}

// has_payload is not set here, which is how field_cell knows to return the cell itself.
decode::Field cell(CellValue value) {
    decode::Field field;
    field.cell = std::move(value);
    return field;
}

// The bytes as text with invalid sequences repaired; the repaired copy lives in `scratch`.
decode::Field lossy_text(std::string_view bytes, bool ascii, std::string& scratch) {
    if (ascii || lib::is_valid_utf8(bytes)) return payload(CellKind::Text, bytes);
    std::string repaired = lib::utf8_lossy(bytes);
    // The repaired bytes go to the caller's storage because the local string ends with this
    // function.
    scratch = std::move(repaired);
    return payload(CellKind::Text, scratch);
}

// The cell of an unescaped field (or a Structured one as received).
// `ascii`: the caller already knows every byte is below 0x80, so the UTF-8 test is moot.
decode::Field decode_bytes(const ClickHouseColumnType& type, std::string_view bytes, bool ascii,
                           std::string& scratch) {
    // A lambda, so the scan runs only for the categories that ask for it; a number that parses
    // never pays for it.
    const auto utf8 = [&] { return ascii || lib::is_valid_utf8(bytes); };
    switch (type.category) {
        case TypeCategory::SignedInt: {
            std::int64_t value = 0;
            if (parse_whole(bytes, value)) return cell(CellValue::from_int(value));
            // A value that does not parse is shown as text rather than dropped; an empty field
            // ends here as empty text.
            return lossy_text(bytes, ascii, scratch);
        }
        case TypeCategory::UnsignedInt: {
            std::uint64_t value = 0;
            if (parse_whole(bytes, value)) return cell(CellValue::from_uint(value));
            return lossy_text(bytes, ascii, scratch);
        }
        case TypeCategory::Bool:
            // Both spellings give the unsigned numbers 1 and 0; anything else stays text.
            if (bytes == "1" || bytes == "true") return cell(CellValue::from_uint(1));
            if (bytes == "0" || bytes == "false") return cell(CellValue::from_uint(0));
            return lossy_text(bytes, ascii, scratch);
        case TypeCategory::Float: {
            double value = 0;
            if (parse_float(bytes, value)) return cell(CellValue::from_float(value));
            return lossy_text(bytes, ascii, scratch);
        }
        case TypeCategory::DateTime:
            return payload(utf8() ? CellKind::DateTime : CellKind::Bytes, bytes);
        case TypeCategory::AggregateState:
            // Bytes even when they happen to be valid UTF-8, so the kind does not change from row
            // to row.
            return payload(CellKind::Bytes, bytes);
        case TypeCategory::WideNumber:
        case TypeCategory::Text:
        case TypeCategory::Structured:
        case TypeCategory::Other:
            break;
    }
    // Invalid UTF-8 is handed on unchanged as Bytes here, unlike the number categories' fallback,
    // which repairs it.
    return payload(utf8() ? CellKind::Text : CellKind::Bytes, bytes);
}

}  // namespace

namespace decode {

// Peels wrappers from the outside in until a type with values of its own is left.
// LowCardinality(Nullable(String)) becomes Nullable(String), then String, with nullable set and
// category Text. The wrappers are looked for only on the outside, so Array(Nullable(String)) is
// Structured and not nullable. type.text keeps the received spelling.
ClickHouseColumnType parse_column_type(std::string_view received) {
    ClickHouseColumnType type;
    type.text = std::string(received);
    std::string_view t = trim(received);
    constexpr std::string_view kSimple = "SimpleAggregateFunction(";
    while (t.size() >= 8) {
        if (t.starts_with("Nullable") && t.size() > 9 && t[8] == '(' && ends_with_paren(t)) {
            // Nine characters of "Nullable(" and the closing bracket make the ten taken off; the
            // size test above keeps the subtraction from wrapping.
            t = trim(t.substr(9, t.size() - 10));
            type.nullable = true;
            continue;
        }
        if (t.size() < 14) break;
        if (t.starts_with("LowCardinality") && t.size() > 15 && t[14] == '(' &&
            ends_with_paren(t)) {
            t = trim(t.substr(15, t.size() - 16));
            continue;
        }
        if (t.starts_with(kSimple) && t.size() > kSimple.size() && ends_with_paren(t)) {
            const std::string_view list = t.substr(kSimple.size(), t.size() - kSimple.size() - 1);
            const std::size_t comma = first_top_level_comma(list);
            // The value type follows the function, whose own arguments may hold commas:
            // "quantiles(0.5, 0.9), Array(Float64)" gives Array(Float64). Without a comma the text
            // becomes empty, which ends the loop with category Other.
            t = comma == std::string_view::npos ? std::string_view() : trim(list.substr(comma + 1));
            continue;
        }
        break;
    }
    // Drops the arguments, so Decimal(10, 2) is looked up as Decimal; a name without a bracket is
    // kept whole.
    const std::string_view base = trim(t.substr(0, t.find('(')));
    type.category = category_of(base);
    return type;
}

// Accepts a known name alone or followed by one bracketed argument list that runs to the end.
// Nothing is trimmed, so a space before or after the type makes it fail.
bool is_type_text(std::string_view text) {
    std::size_t end = 0;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_'))
        ++end;
    const std::string_view name = text.substr(0, end);
    if (name.empty() || (category_of(name) == TypeCategory::Other && !is_other_type_name(name)))
        return false;
    if (end == text.size()) return true;
    if (text[end] != '(' || !ends_with_paren(text)) return false;
    // The opening and closing brackets are two different characters by now, so the length cannot
    // go below zero.
    const std::string_view inside = text.substr(end + 1, text.size() - end - 2);
    if (!balanced(inside)) return false;
    // These three hold exactly one type, so it is checked in turn: Array(Nullable(Foo)) is
    // refused. Arguments of other types can be numbers, names or quoted texts, and only their
    // brackets and quotes are checked.
    if (name == "Nullable" || name == "LowCardinality" || name == "Array")
        return is_type_text(inside);
    return true;
}

// Appends to `out` without clearing it. The result is never longer than the field, so one reserve
// is enough.
void unescape_tsv_field_into(std::string_view field, std::string& out) {
    out.reserve(out.size() + field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A lone backslash at the end has nothing to escape and is kept as it is.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        switch (const char next = field[++i]) {
            case '0':
                out += '\0';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            default:
                out += next;  // \\, \' and any other escaped byte
                break;
        }
    }
}

std::string unescape_tsv_field(std::string_view field) {
    std::string out;
    unescape_tsv_field_into(field, out);
    return out;
}

CellValue lossy_text_cell(std::string_view bytes) {
    return lib::is_valid_utf8(bytes) ? CellValue::from_text(bytes)
                                     : CellValue::from_text(lib::utf8_lossy(bytes));
}

Field decode_field(const ClickHouseColumnType& type, std::string_view raw, FieldScratch& scratch) {
    // Must come before unescaping, which would turn \N into the letter N. A text value that reads
    // \N arrives with its backslash doubled, three bytes, and does not match.
    if (raw.size() == 2 && raw[0] == '\\' && raw[1] == 'N') return cell(CellValue::null());
    // One pass finds whether the field needs unescaping or a UTF-8 test at all (most do not).
    bool escaped = false;
    // Still holds after unescaping: an escape gives either a control character below 0x80 or the
    // byte that followed the backslash.
    bool ascii = true;
    for (const char c : raw) {
        escaped |= c == '\\';
        ascii &= static_cast<unsigned char>(c) < 0x80;
    }
    // A Structured value keeps its backslashes: without them the inner quote in ['it\'s'] would
    // look like the closing one.
    if (type.category == TypeCategory::Structured || !escaped)
        return decode_bytes(type, raw, ascii, scratch.repaired);
    scratch.unescaped.clear();
    unescape_tsv_field_into(raw, scratch.unescaped);
    // Two buffers are needed: a repair reads from `unescaped` while its result goes to `repaired`.
    return decode_bytes(type, scratch.unescaped, ascii, scratch.repaired);
}

CellValue field_cell(const Field& field) {
    if (!field.has_payload) return field.cell;
    switch (field.payload_kind) {
        case CellKind::DateTime:
            return CellValue::from_date_time(field.payload);
        case CellKind::Bytes:
            return CellValue::from_bytes(field.payload);
        default:
            return CellValue::from_text(field.payload);
    }
}

}  // namespace decode

// An absent field is NULL and the bytes are taken literally, so \N here is two characters of text.
// Passing false for `ascii` makes the UTF-8 test run where it matters, and the cell is built while
// the local scratch still exists.
CellValue decode_value(const ClickHouseColumnType& type, std::optional<std::string_view> field) {
    if (!field) return CellValue::null();
    std::string scratch;
    return decode::field_cell(decode_bytes(type, *field, false, scratch));
}

}  // namespace velmo::db::clickhouse
