/*
 * Converts between BSON values and the cells a user sees and edits. bson_to_cell makes a cell from
 * a value, and cell_to_bson turns one back without knowing the field. coerce_to_type adds the
 * field's current value, whose type decides how typed text is read; cell_to_bson_strict builds on
 * it and can refuse text that would otherwise fall back to a string. stored_cell chains these
 * steps to show a staged edit as it would read back, and remove_at_path edits inside a document or
 * array. A Bson cell with an empty payload stands for an absent field throughout.
 */
#include "db/mongo/tree/cells.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <span>

#include "db/mongo/field_inference.h"
#include "db/mongo/shell/constructors.h"
#include "db/mongo/shell/text_writer.h"
#include "db/mongo/shell/value_reader.h"
#include "db/mongo/tree/document_edit.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::tree {

using driver::CellKind;
using driver::CellValue;
using driver::NumberWidth;

namespace {

Value of_double(double number) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_DOUBLE;
    value.value.v_double = number;
    return Value(value);
}

Value of_bool(bool flag) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_BOOL;
    value.value.v_bool = flag;
    return Value(value);
}

Value of_date_time(std::int64_t millis) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_DATE_TIME;
    value.value.v_datetime = millis;
    return Value(value);
}

// The subtype is fixed to the generic one, the only subtype bson_to_cell shows as a bytes cell, so
// such a cell keeps its type on the way back. The cast is needed because the C struct's data
// pointer is not const.
Value of_binary(std::span<const std::uint8_t> bytes) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_BINARY;
    value.value.v_binary.subtype = BSON_SUBTYPE_BINARY;
    value.value.v_binary.data = const_cast<uint8_t*>(bytes.data());
    value.value.v_binary.data_len = static_cast<std::uint32_t>(bytes.size());
    return Value(value);
}

Value of_oid(const bson_oid_t& oid) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_OID;
    value.value.v_oid = oid;
    return Value(value);
}

Value of_decimal(const bson_decimal128_t& decimal) {
    bson_value_t value{};
    value.value_type = BSON_TYPE_DECIMAL128;
    value.value.v_decimal128 = decimal;
    return Value(value);
}

// Takes decimal digits only, and the whole text must be used up: "5.0" and "0x1F" stop early and
// give none, as does a number past the Int64 range. std::from_chars does not accept a leading
// plus, so it is removed first.
std::optional<std::int64_t> read_int64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return number;
}

std::optional<Value> decimal_from_text(const std::string& text) {
    bson_decimal128_t decimal;
    if (!bson_decimal128_from_string(text.c_str(), &decimal)) return std::nullopt;
    return of_decimal(decimal);
}

// The double's shortest plain decimal text, without the ".0" the shell writes for whole numbers.
std::optional<Value> decimal_from_double(double number) {
    // A Decimal128 keeps trailing zeros, so "5.0" and "5" would be stored as different digits;
    // cutting the suffix makes the double 5 become the decimal 5.
    std::string text = shell::format_double(number);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return decimal_from_text(text);
}

// Only the message of a failure is kept; its position is dropped, unlike in cell_to_bson, which
// adds the character to the message.
std::expected<Value, std::string> parse_typed(std::string_view text) {
    auto value = shell::parse_value(text, shell::kAsTyped);
    if (!value) return std::unexpected(std::move(value.error().message));
    return Value(value->raw());
}

std::optional<Value> try_parse_value(std::string_view text) {
    auto value = parse_typed(text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Text that is a bare number literal (5, -2.5e3, 0x1F), with no type named around it.
bool bare_number_text(std::string_view text) {
    // This filters by characters and does not parse: "12ab" passes, and the reading that follows
    // decides whether it is a number. Outer white space fails the test, so callers trim first.
    // Infinity and NaN start with a letter and are left to number_word.
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    if (text.empty() || (!std::isdigit(static_cast<unsigned char>(text[0])) && text[0] != '.'))
        return false;
    return std::ranges::all_of(text, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '+' ||
               c == '-';
    });
}

// The words the shell reads as doubles.
bool number_word(std::string_view text) {
    if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
    return text == "Infinity" || text == "NaN";
}

// A shell-text cell that holds only a bare number (a dialog or a paste over a field shown as
// shell text) is typed text; any other names its type.
std::optional<CellValue> bare_number_cell(const CellValue& cell) {
    // The result is a Text cell, for which this function gives none. That ends the recursion in
    // coerce_to_type and cell_to_bson_strict after one extra call.
    if (cell.kind() != CellKind::Bson) return std::nullopt;
    const auto text = lib::trim_white_space(cell.payload());
    if (!bare_number_text(text) && !number_word(text)) return std::nullopt;
    return CellValue::from_text(text);
}

// Number text an integer field cannot hold as typed (2.5, Infinity), as the number it reads as:
// a field without the value yet (a new document) stores it as an edit over the field would.
std::optional<Value> typed_number(std::optional<std::string_view> text) {
    if (!text || !(bare_number_text(*text) || number_word(*text))) return std::nullopt;
    return try_parse_value(*text);
}

// Whole-number text beyond the Int64 range: a double where it holds every digit, else a refusal.
std::optional<std::expected<Value, std::string>> beyond_long(std::string_view text) {
    // The outer optional tells whether the text is such an integer, the inner result whether a
    // double holds it. 9223372036854775808 is 2^63 and becomes a double; 9223372036854775809 has
    // no exact double and is refused.
    auto beyond = shell::integer_beyond_long(text);
    if (!beyond) return std::nullopt;
    if (!*beyond) return std::unexpected(std::move(beyond->error()));
    return of_double(**beyond);
}

// Gives the integer a value stands for without losing anything. 5.0 gives 5; 2.5 falls through to
// the text, if there is one, and otherwise gives none.
std::optional<std::int64_t> whole_number(const bson_value_t& k,
                                         std::optional<std::string_view> text) {
    if (k.value_type == BSON_TYPE_INT32) return k.value.v_int32;
    if (k.value_type == BSON_TYPE_INT64) return k.value.v_int64;
    if (k.value_type == BSON_TYPE_DOUBLE) {
        const double d = k.value.v_double;
        // The bound lies just under 2^53 (9007199254740992), below which a double holds each
        // integer exactly. Infinity and NaN have to be ruled out before the cast, which is
        // undefined for them.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9000000000000000.0) {
            return static_cast<std::int64_t>(d);
        }
    }
    if (text) return read_int64(*text);
    return std::nullopt;
}

// Whether the double nearest to `n` is `n`.
bool double_holds(std::int64_t n) {
    const double d = static_cast<double>(n);
    // The largest Int64 rounds up to 2^63, and casting that back would be undefined, so the range
    // is tested before the cast. 9007199254740993 rounds to 9007199254740992 and so gives false.
    return d < 0x1p63 && static_cast<std::int64_t>(d) == n;
}

// An Int32's or Int64's value; none for any other type.
std::optional<std::int64_t> integer_value(const bson_value_t& k) {
    if (k.value_type == BSON_TYPE_INT32) return k.value.v_int32;
    if (k.value_type == BSON_TYPE_INT64) return k.value.v_int64;
    return std::nullopt;
}

// Number text the decimal reader does not take as written (0x1F, 1_000.50), as the Decimal128 of
// the number the shell reads: a Decimal128 field stays one.
std::optional<Value> decimal_of_number_text(std::string_view text) {
    if (!bare_number_text(text)) return std::nullopt;
    std::string digits;
    // Underscores go first, so "1_000.50" is read as "1000.50" with its last zero kept. Only if
    // that fails does the shell's reading count: 0x1F becomes the integer 31 and then the decimal
    // 31. A reading that is not an integer gives none.
    std::ranges::copy_if(text, std::back_inserter(digits), [](char c) { return c != '_'; });
    if (auto decimal = decimal_from_text(digits)) return decimal;
    const auto number = try_parse_value(text);
    if (!number) return std::nullopt;
    if (auto n = integer_value(number->raw())) return decimal_from_text(std::to_string(*n));
    return std::nullopt;
}

// Text that calls a constructor, as in NumberInt(5) or new Decimal128('1').
bool names_a_type(std::string_view text) {
    if (text.starts_with("new ")) text = lib::trim_white_space(text.substr(4));
    // Only the shape is tested, a name followed by parentheses up to the end of the text. The name
    // is not looked up, so foo(1) passes too, while (5) fails for want of a name.
    const auto open = text.find('(');
    if (open == 0 || open == std::string_view::npos || !text.ends_with(')')) return false;
    return std::ranges::all_of(lib::trim_white_space(text.substr(0, open)), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    });
}

// Shell text of a document or array typed over one: a bare number in it that stands where the
// value holds a Decimal128 keeps every digit, as typed over that Decimal128 alone.
std::optional<std::expected<Value, std::string>> container_over(std::string_view text,
                                                                const Value& current) {
    // The reader fills this list with the path and the literal text of each bare number, which
    // keep_decimals needs because the parsed value no longer holds the digits as written. Text
    // that does not parse, or is no container, gives none, and the caller goes on with its
    // ordinary reading.
    std::vector<shell::NestedNumber> numbers;
    auto parsed = shell::parse_value(text, {.exact_numbers = true, .nested_numbers = &numbers});
    if (!parsed || !(parsed->is_document() || parsed->is_array())) return std::nullopt;
    return keep_decimals(current, Value(parsed->raw()), numbers);
}

std::string not_valid_message(std::string_view text, bson_type_t kind) {
    return "'" + std::string(text) + "' is not a valid " + std::string(type_alias(kind)) +
           "; quote it to convert to string, e.g. '" + std::string(text) + "'";
}

}  // namespace

// Leaves the number width out, where bson_to_cell states it. The difference matters because
// coerce_to_type returns a cell with a stated width unchanged instead of fitting it to the field.
std::optional<CellValue> number_cell(const bson_value_t& value) {
    if (value.value_type == BSON_TYPE_INT32) return CellValue::from_int(value.value.v_int32);
    if (value.value_type == BSON_TYPE_INT64) return CellValue::from_int(value.value.v_int64);
    if (value.value_type == BSON_TYPE_DOUBLE) return CellValue::from_float(value.value.v_double);
    return std::nullopt;
}

// States the width of each number, so that an Int64 holding 5 comes back from cell_to_bson as an
// Int64 and not as an Int32. Types without a cell kind of their own end up as shell text.
CellValue bson_to_cell(const bson_value_t& value) {
    switch (value.value_type) {
        case BSON_TYPE_DOUBLE:
            return CellValue::from_float(value.value.v_double, NumberWidth::Bits64);
        case BSON_TYPE_UTF8:
            return CellValue::from_text(
                std::string_view(value.value.v_utf8.str, value.value.v_utf8.len));
        case BSON_TYPE_INT32:
            return CellValue::from_int(value.value.v_int32, NumberWidth::Bits32);
        case BSON_TYPE_INT64:
            return CellValue::from_int(value.value.v_int64, NumberWidth::Bits64);
        case BSON_TYPE_NULL:
        case BSON_TYPE_UNDEFINED:
            return CellValue::null();
        case BSON_TYPE_BINARY:
            // Other subtypes leave the switch and become shell text, since a bytes cell has no
            // place for the subtype and of_binary would write the generic one.
            if (value.value.v_binary.subtype == BSON_SUBTYPE_BINARY) {
                return CellValue::from_bytes(std::span<const std::uint8_t>(
                    value.value.v_binary.data, value.value.v_binary.data_len));
            }
            break;
        case BSON_TYPE_DATE_TIME:
            return CellValue::from_date_time(shell::date_time_text(value.value.v_datetime));
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY: {
            std::string text;
            shell::write_pretty(text, value, false, 0);
            return CellValue::from_bson(text);
        }
        default:
            break;
    }
    return CellValue::from_bson(shell::format_value(value));
}

// Converts by the cell alone, with no field type at hand. Text therefore always becomes a string
// here, even "5"; reading it as a number is the work of coerce_to_type.
std::expected<Value, std::string> cell_to_bson(const CellValue& cell) {
    switch (cell.kind()) {
        case CellKind::Null:
            return Value();
        case CellKind::Int: {
            const std::int64_t n = cell.as_int();
            // A stated 64-bit width wins over the size of the number. Otherwise the smallest
            // fitting type is used: 2147483647 becomes an Int32 and 2147483648 an Int64.
            if (cell.number_width() == NumberWidth::Bits64) return Value::from_int64(n);
            if (n >= std::numeric_limits<std::int32_t>::min() &&
                n <= std::numeric_limits<std::int32_t>::max()) {
                return Value::from_int32(static_cast<std::int32_t>(n));
            }
            return Value::from_int64(n);
        }
        case CellKind::UInt: {
            const std::uint64_t n = cell.as_uint();
            // BSON has no general unsigned integer, so a value above the Int64 maximum is refused
            // here; the cast below would turn it negative.
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return std::unexpected(std::to_string(n) + " is out of Int64 range");
            }
            return Value::from_int64(static_cast<std::int64_t>(n));
        }
        case CellKind::Float:
            return of_double(cell.as_float());
        case CellKind::Text:
            return Value::from_utf8(cell.payload());
        case CellKind::Bytes:
            return of_binary(cell.payload_bytes());
        case CellKind::DateTime: {
            auto millis = shell::parse_date_time_text(cell.payload());
            if (!millis) return std::unexpected(millis.error());
            return of_date_time(*millis);
        }
        case CellKind::Bson: {
            // An empty payload marks an absent field and must be caught before parsing, so that
            // the user gets this message and not one about syntax.
            if (cell.payload().empty()) return std::unexpected("Field does not exist; no value");
            auto value = shell::parse_value(cell.payload(), shell::kAsTyped);
            if (!value) {
                return std::unexpected(value.error().message + " (at character " +
                                       std::to_string(value.error().position + 1) + ")");
            }
            return Value(value->raw());
        }
    }
    return std::unexpected("Field does not exist; no value");
}

// Fits an edit to the type the field has now. It first converts the cell on its own into k, then
// tries the reading that suits the field's type, and returns k when none fits. So "abc" over an
// Int32 succeeds as a string here; cell_to_bson_strict is the one to refuse it.
std::expected<Value, std::string> coerce_to_type(const CellValue& cell,
                                                 const std::optional<Value>& current) {
    // Without a field's type to take, shell text reads as the shell reads it.
    if (auto typed = current ? bare_number_cell(cell) : std::nullopt)
        return coerce_to_type(*typed, current);
    // Typed text only: a staged shell-text cell writes an Int32 as a bare number too.
    if (current && (current->is_document() || current->is_array()) &&
        cell.kind() == CellKind::Text) {
        if (auto kept = container_over(cell.payload(), *current)) return std::move(*kept);
    }
    auto k = cell_to_bson(cell);
    // A number read with its type goes back as that type, and shell text that names a type
    // (NumberInt(5)) holds it; only typed values take the field's.
    if (!k || !current || cell.number_width() != NumberWidth::Unstated ||
        cell.kind() == CellKind::Bson)
        return k;
    const bson_value_t& kv = k->raw();
    std::optional<std::string_view> text;
    if (cell.kind() == CellKind::Text) text = lib::trim_white_space(cell.payload());
    const bson_type_t field_type = current->type();
    if (text && (field_type == BSON_TYPE_DOUBLE || field_type == BSON_TYPE_INT32 ||
                 field_type == BSON_TYPE_INT64)) {
        // These checks come before the switch, where 1e400 or an overlong integer could be rounded
        // or end as a string. A Decimal128 field is left out because it can hold such numbers.
        if (shell::decimal_beyond_double(*text))
            return std::unexpected(shell::double_range_message(*text));
        // A double field too: rounding the integer would lose digits as surely.
        if (auto beyond = beyond_long(*text)) return std::move(*beyond);
    }
    // Number text read another way (0x1F, 5.) takes the field's type as the number it reads as.
    const auto as_read = [&]() -> std::optional<std::expected<Value, std::string>> {
        // Recurses at most once: the second call gets a number cell, has no text, and so finds
        // nothing here. For 0x1F over an Int32 it passes on the number 31, which becomes an Int32;
        // 2.5 over the same field comes back as a double.
        auto number = typed_number(text);
        if (!number) return std::nullopt;
        if (auto read = number_cell(number->raw())) return coerce_to_type(*read, current);
        return std::move(*number);
    };
    // The number as a double, whatever form it came in. An Int64 may be rounded on the way, so the
    // cases below test double_holds or use the integer itself before relying on it.
    std::optional<double> num;
    if (kv.value_type == BSON_TYPE_DOUBLE)
        num = kv.value.v_double;
    else if (kv.value_type == BSON_TYPE_INT32)
        num = kv.value.v_int32;
    else if (kv.value_type == BSON_TYPE_INT64)
        num = static_cast<double>(kv.value.v_int64);
    else if (text)
        num = shell::decimal_double(*text);

    switch (current->type()) {
        case BSON_TYPE_DOUBLE:
            // An integer a double would round keeps its own type, and so its value.
            if (const auto n = text ? read_int64(*text) : std::nullopt; n && !double_holds(*n))
                return Value::from_int64(*n);
            // An Int64 that a double would round is not taken here. It reaches the end of the
            // function and keeps its own type, as typed text does just above.
            if (num && (kv.value_type != BSON_TYPE_INT64 || double_holds(kv.value.v_int64)))
                return of_double(*num);
            if (auto number = as_read()) return std::move(*number);
            break;
        case BSON_TYPE_BOOL:
            if (text && (*text == "true" || *text == "false")) return of_bool(*text == "true");
            break;
        case BSON_TYPE_INT32: {
            // Accepts whole doubles as well, so 5.0 over an Int32 is stored as 5. The text
            // 3000000000 fails the range test and becomes an Int64 in the next step.
            auto n = whole_number(kv, text);
            if (n && *n >= std::numeric_limits<std::int32_t>::min() &&
                *n <= std::numeric_limits<std::int32_t>::max()) {
                return Value::from_int32(static_cast<std::int32_t>(*n));
            }
            // A typed integer too large for 32 bits stays an integer.
            if (text && read_int64(*text)) return Value::from_int64(*read_int64(*text));
            if (auto number = as_read()) return std::move(*number);
            break;
        }
        case BSON_TYPE_INT64:
            if (auto n = whole_number(kv, text)) return Value::from_int64(*n);
            if (auto number = as_read()) return std::move(*number);
            break;
        case BSON_TYPE_OID:
            // The check has to come first, because bson_oid_init_from_string does not report
            // malformed text. The copy into a std::string supplies the terminating null that the C
            // function needs.
            if (text && is_object_id_text(*text)) {
                bson_oid_t oid;
                bson_oid_init_from_string(&oid, std::string(*text).c_str());
                return of_oid(oid);
            }
            break;
        case BSON_TYPE_DATE_TIME:
            if (text) {
                if (auto millis = shell::parse_date_time_text(*text)) return of_date_time(*millis);
            }
            break;
        case BSON_TYPE_DECIMAL128:
            if (kv.value_type == BSON_TYPE_DECIMAL128) return k;
            if (text) {
                // The text itself is tried before any number made from it, so 0.10 keeps its last
                // zero and long fractions keep digits a double would lose.
                if (auto decimal = decimal_from_text(std::string(*text))) return *decimal;
                if (auto decimal = decimal_of_number_text(*text)) return *decimal;
            } else if (auto n = integer_value(kv)) {
                // Every digit, where the double would round past 2^53.
                if (auto decimal = decimal_from_text(std::to_string(*n))) return *decimal;
            } else if (num) {
                if (auto decimal = decimal_from_double(*num)) return *decimal;
            }
            break;
        default:
            // Applies to fields that are shown as shell text, such as regular expressions or
            // documents, where typed text is read in the same syntax. A string field shows as
            // plain text, so 5 typed over it stays the string "5".
            if (text && bson_to_cell(current->raw()).kind() == CellKind::Bson) {
                if (auto parsed = try_parse_value(*text)) return *parsed;
            }
            break;
    }
    return k;
}

// Accepts what coerce_to_type gives unless typed text ended up with another type than the field's.
// Then the text must be a shell value in its own right: 'abc' in quotes changes an Int32 field to
// a string, while abc without quotes is refused. String, null and undefined fields take any text
// as it comes.
std::expected<Value, std::string> cell_to_bson_strict(const CellValue& cell, const Value& current) {
    if (auto typed = bare_number_cell(cell)) return cell_to_bson_strict(*typed, current);
    auto v = coerce_to_type(cell, current);
    if (!v) return v;
    const bson_type_t kind = current.type();
    if (cell.kind() == CellKind::Text && v->type() != kind && kind != BSON_TYPE_UTF8 &&
        kind != BSON_TYPE_NULL && kind != BSON_TYPE_UNDEFINED) {
        const auto text = lib::trim_white_space(cell.payload());
        auto parsed = parse_typed(text);
        if (parsed) return std::move(*parsed);
        // A number out of range or a call that names a type says what is wrong with it.
        if (shell::decimal_beyond_double(text) || names_a_type(text))
            return std::unexpected(std::move(parsed.error()));
        return std::unexpected(not_valid_message(text, kind));
    }
    return v;
}

// Runs the staged cell through the conversion to BSON and back, so "7" staged over an Int32 is
// shown as the 32-bit number 7. If a step fails or either cell is absent, the staged cell is
// returned untouched; this function reports no errors.
CellValue stored_cell(const CellValue& original, const CellValue& staged) {
    const auto absent = [](const CellValue& cell) {
        return cell.kind() == CellKind::Bson && cell.payload().empty();
    };
    if (absent(original) || absent(staged)) return staged;
    auto current = cell_to_bson(original);
    if (!current) return staged;
    auto written = cell_to_bson_strict(staged, *current);
    if (!written) return staged;
    return bson_to_cell(written->raw());
}

// Gives a starting value for a type name, matched exactly. The date is the Unix epoch, 0
// milliseconds. A name not listed gives none, which callers must handle.
std::optional<Value> default_value(std::string_view type_name) {
    if (type_name == "int") return Value::from_int32(0);
    if (type_name == "long") return Value::from_int64(0);
    if (type_name == "double") return of_double(0);
    if (type_name == "bool") return of_bool(false);
    if (type_name == "date") return of_date_time(0);
    if (type_name == "objectId") {
        bson_oid_t oid{};
        return of_oid(oid);
    }
    if (type_name == "object") return Value::from_document(Document().get()[0]);
    if (type_name == "array") {
        bson_t empty = BSON_INITIALIZER;
        bson_value_t value{};
        value.value_type = BSON_TYPE_ARRAY;
        // The value borrows the buffer of the empty document, so the Value has to be built before
        // bson_destroy releases it.
        value.value.v_doc.data = const_cast<uint8_t*>(bson_get_data(&empty));
        value.value.v_doc.data_len = empty.len;
        Value array(value);
        bson_destroy(&empty);
        return array;
    }
    if (type_name == "decimal") return decimal_from_text("0");
    return std::nullopt;
}

namespace {

constexpr std::string_view kPathMismatch = "Path does not match document structure";

// Rebuilds `container` (a document or array value) with the path below it removed.
std::expected<Value, std::string> remove_below(const Value& container,
                                               const std::vector<PathSegment>& path,
                                               std::size_t step) {
    // Works by copying: each level builds a new container from the old one and leaves out or
    // replaces one entry, so the input stays as it was. The path must have an entry at this step,
    // since path[step] is not checked; remove_at_path handles the empty path beforehand.
    const bool is_array = container.type() == BSON_TYPE_ARRAY;
    if (!is_array && container.type() != BSON_TYPE_DOCUMENT) {
        return std::unexpected(std::string(kPathMismatch));
    }
    const auto& segment = path[step];
    const bool last = step + 1 == path.size();
    const auto* key = std::get_if<PathKey>(&segment);
    const auto* index = std::get_if<PathIndex>(&segment);
    // An array can only be entered by index and a document only by key. After this test, the
    // pointer that matches the container is known to be set, and the loop uses it unchecked.
    if ((is_array && !index) || (!is_array && !key)) {
        return std::unexpected(std::string(kPathMismatch));
    }
    bson_t view;
    if (!shell::container_view(container.raw(), view)) {
        return std::unexpected(std::string(kPathMismatch));
    }
    bson_t rebuilt = BSON_INITIALIZER;
    bson_iter_t iter;
    bson_iter_init(&iter, &view);
    bool found = false;
    // Counts entries read, while the next counter counts entries written. They part once an
    // element is removed: taking index 1 out of [a, b, c] reads c at position 2 and writes it
    // under key "1", so array keys stay without gaps.
    std::uint64_t position = 0;
    std::uint64_t written = 0;
    std::string error;
    while (bson_iter_next(&iter)) {
        const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        const bool here = is_array ? position == index->index : name == key->name;
        ++position;
        const std::string out_key = is_array ? std::to_string(written) : std::string(name);
        // Only the first match is acted on. If a document repeats a field name, later fields of
        // that name are copied unchanged.
        if (here && !found) {
            found = true;
            // Skipping the append is the removal itself; it also skips the increment of written,
            // which renumbers the elements that follow.
            if (last) continue;
            auto inner = remove_below(Value(*bson_iter_value(&iter)), path, step + 1);
            if (!inner) {
                error = inner.error();
                break;
            }
            bson_append_value(&rebuilt, out_key.c_str(), static_cast<int>(out_key.size()),
                              &inner->raw());
        } else {
            bson_append_value(&rebuilt, out_key.c_str(), static_cast<int>(out_key.size()),
                              bson_iter_value(&iter));
        }
        ++written;
    }
    if (error.empty() && !found) {
        error = is_array ? std::string(kPathMismatch) : "Field '" + key->name + "' does not exist";
    }
    if (!error.empty()) {
        // The partly built copy owns memory, so it is released on failure too. The loop leaves by
        // break and not by return in order to reach this point.
        bson_destroy(&rebuilt);
        return std::unexpected(error);
    }
    bson_value_t value{};
    value.value_type = is_array ? BSON_TYPE_ARRAY : BSON_TYPE_DOCUMENT;
    // Points into the rebuilt buffer without owning it, so the result must be made before the
    // buffer is destroyed.
    value.value.v_doc.data = const_cast<uint8_t*>(bson_get_data(&rebuilt));
    value.value.v_doc.data_len = rebuilt.len;
    Value result(value);
    bson_destroy(&rebuilt);
    return result;
}

}  // namespace

std::expected<CellValue, std::string> remove_at_path(const CellValue& cell,
                                                     const std::vector<PathSegment>& path) {
    // An empty path means the whole field, and the answer is the cell that marks a field as
    // absent.
    if (path.empty()) return CellValue::from_bson("");
    if (cell.kind() == CellKind::Bson && cell.payload().empty()) {
        return std::unexpected("Field does not exist");
    }
    auto root = cell_to_bson(cell);
    if (!root) return std::unexpected(root.error());
    // A cell that is neither a document nor an array fails in the first call with the path
    // mismatch message, so it needs no test of its own here.
    auto changed = remove_below(*root, path, 0);
    if (!changed) return std::unexpected(changed.error());
    return bson_to_cell(changed->raw());
}

}  // namespace velmo::db::mongo::tree
