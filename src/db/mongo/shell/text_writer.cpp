/*
 * Writes BSON as text in two ways: shell syntax, built here by appending to the caller's string,
 * and Extended JSON, produced by libbson. append_value chooses the form by BSON type and
 * append_container walks documents and arrays; the two call each other, with the depth growing by
 * one per level to set the indentation. The functions outside the unnamed namespaces are mostly
 * thin entries into this pair or into one scalar writer. Some types have a second form for values
 * that the usual form would not bring back unchanged.
 */
#include "db/mongo/shell/text_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "db/mongo/shell/base64.h"
#include "db/mongo/shell/chars.h"
#include "lib/calendar.h"

namespace velmo::db::mongo::shell {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_int(std::string& out, std::int64_t n) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits
    // and `ec` needs no test.
    char buffer[24];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n);
    out.append(buffer, end);
}

// Expects n below 100: 7 gives "07", while a larger n would leave the digit range in the first
// character.
void append_two(std::string& out, unsigned n) {
    out.push_back(static_cast<char>('0' + n / 10));
    out.push_back(static_cast<char>('0' + n % 10));
}

void append_quoted(std::string& out, std::string_view text) {
    out.push_back('\'');
    // `run` is the first byte not yet copied. Plain bytes are copied in one piece when an escape
    // or the end comes: for a, newline, b the flush at 1 copies `a`, run becomes 2, and the last
    // flush copies `b`.
    std::size_t run = 0;
    const auto flush = [&](std::size_t i) { out.append(text.substr(run, i - run)); };
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the `< 0x20` test
        // below, so the comparison is made unsigned.
        const auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
            case '\t':
                escape = "\\t";
                break;
            case '\n':
                escape = "\\n";
                break;
            case '\r':
                escape = "\\r";
                break;
            case '\'':
                escape = "\\'";
                break;
            case '\\':
                escape = "\\\\";
                break;
            default:
                break;
        }
        if (escape) {
            flush(i);
            out.append(escape);
            run = i + 1;
            continue;
        }
        // One past the last Unicode code point, so it can mean "nothing to escape" without
        // clashing with a real character.
        unsigned code = 0x110000;
        std::size_t length = 1;
        if (c < 0x20 || c == 0x7F) {
            code = c;
        } else if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                code = next;
                length = 2;
            }
        }
        if (code == 0x110000) continue;
        flush(i);
        out.append("\\u00");
        out.push_back(kHex[code >> 4]);
        out.push_back(kHex[code & 15]);
        // Steps over the second byte of a two-byte character; the loop's own increment accounts
        // for the first.
        i += length - 1;
        run = i + 1;
    }
    flush(text.size());
    out.push_back('\'');
}

// Whether a pattern written as a /literal/, each slash escaped, reads back as itself: the reader
// takes an escaped slash for the slash, so a pattern that holds one (as a shell stores /a\/b/)
// or ends in a backslash has no literal.
bool literal_keeps(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '\\') continue;
        if (i + 1 == pattern.size() || pattern[i + 1] == '/') return false;
        // Skips the escaped character, so that the second of two backslashes is not taken for the
        // start of another escape. Two backslashes and a slash therefore keep their literal: the
        // slash itself is not escaped.
        ++i;
    }
    return true;
}

void append_field_name(std::string& out, std::string_view name) {
    if (is_bare_word(name))
        out.append(name);
    else
        append_quoted(out, name);
}

void append_double(std::string& out, double d) {
    // NaN and the infinities are handled first because to_chars would spell them "nan" and "inf".
    if (std::isnan(d)) {
        out.append("NaN");
        return;
    }
    if (std::isinf(d)) {
        out.append(d > 0 ? "Infinity" : "-Infinity");
        return;
    }
    // Fixed notation of the shortest round trip: up to 309 integer digits or 324 fraction digits.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed);
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    out.append(text);
    // int32 values are written as bare digits, so a whole double needs the ".0" to stay a double:
    // 3 gives "3.0" and negative zero "-0.0", while 2.5 is left alone.
    if (text.find_first_of(".eE") == std::string_view::npos) out.append(".0");
}

void append_date_time(std::string& out, std::int64_t millis) {
    const auto floor_div = [](std::int64_t a, std::int64_t b) {
        // Integer division cuts toward zero, so one is taken off when there is a remainder and the
        // signs differ. For -1 ms the quotient 0 becomes day -1, 1969-12-31.
        return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
    };
    // This branch writes a complete ISODate(...) call, whereas the path below writes bare date
    // text. append_value makes the same test to know whether it must add the wrapper.
    if (!has_four_digit_year(millis)) {
        out.append("ISODate(");
        append_int(out, millis);
        out.push_back(')');
        return;
    }
    const std::int64_t days = floor_div(millis, 86400000);
    // From the remainder: days * 86400000 overflows for the earliest dates.
    std::int64_t in_day = millis % 86400000;
    // Matches the rounding down of `days`: -1 ms leaves a remainder of -1, which becomes 86399999,
    // the last millisecond of the day before.
    if (in_day < 0) in_day += 86400000;
    const auto date = lib::civil_from_days(days);
    // The range test above keeps the year within 0 to 9999, so the cast loses nothing and two
    // pairs of digits suffice: 2024 is written as 20 and 24.
    const auto y = static_cast<unsigned>(date.year);
    append_two(out, y / 100);
    append_two(out, y % 100);
    out.push_back('-');
    append_two(out, date.month);
    out.push_back('-');
    append_two(out, date.day);
    out.push_back('T');
    // Seconds since midnight: 80000 gives 80000 / 3600 = 22, 1333 % 60 = 13 and 80000 % 60 = 20,
    // written 22:13:20.
    const auto seconds = static_cast<unsigned>(in_day / 1000);
    append_two(out, seconds / 3600);
    out.push_back(':');
    append_two(out, seconds / 60 % 60);
    out.push_back(':');
    append_two(out, seconds % 60);
    auto ms = static_cast<unsigned>(in_day % 1000);
    if (ms != 0) {
        out.push_back('.');
        char digits[3] = {static_cast<char>('0' + ms / 100), static_cast<char>('0' + ms / 10 % 10),
                          static_cast<char>('0' + ms % 10)};
        // Trailing zeros are dropped but leading ones stay: 500 gives ".5" and 45 gives ".045". As
        // ms is not zero, some digit is not '0' and the trim stops before n reaches 0.
        std::size_t n = 3;
        while (digits[n - 1] == '0') --n;
        out.append(digits, n);
    }
    out.push_back('Z');
}

// Reads exactly 16 bytes, so the caller must check the length first. Dashes before bytes 4, 6, 8
// and 10 give groups of 8, 4, 4, 4 and 12 digits.
void append_uuid(std::string& out, const std::uint8_t* bytes) {
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 15]);
    }
}

// JavaScript code, code with scope, symbols and DB pointers: libbson's relaxed Extended JSON.
void append_extended_json_value(std::string& out, const bson_value_t& value) {
    // libbson writes whole documents, so the value is placed under an empty key and the text
    // around it is cut off again: `{ "" : { "$symbol" : "x" } }` leaves `{ "$symbol" : "x" }`.
    bson_t wrapper;
    bson_init(&wrapper);
    bson_append_value(&wrapper, "", 0, &value);
    std::size_t length = 0;
    char* json = bson_as_relaxed_extended_json(&wrapper, &length);
    // The JSON text is an allocation of its own, so the wrapper can go now.
    bson_destroy(&wrapper);
    if (!json) return;
    std::string_view text(json, length);
    constexpr std::string_view kOpen = "{ \"\" : ", kClose = " }";
    if (text.starts_with(kOpen) && text.ends_with(kClose))
        text = text.substr(kOpen.size(), text.size() - kOpen.size() - kClose.size());
    out.append(text);
    // `text` views this buffer, so it is freed after the append.
    bson_free(json);
}

void append_value(std::string& out, const bson_value_t& value, bool pretty, unsigned depth);

void append_container(std::string& out, const std::uint8_t* data, std::uint32_t length, bool array,
                      bool pretty, unsigned depth) {
    // A view over the caller's bytes: nothing is copied and nothing has to be destroyed. Bytes
    // that cannot be opened as BSON are written as an empty container.
    bson_t container;
    bson_iter_t iter;
    if (data == nullptr || !bson_init_static(&container, data, length) ||
        !bson_iter_init(&iter, &container)) {
        out.append(array ? "[]" : "{}");
        return;
    }
    bool first = true;
    // Indentation of the elements, two spaces deeper than the container: 2 at depth 0 and 4 at
    // depth 1. The closing bracket uses indent - 2, which cannot go below zero.
    const std::size_t indent = 2 * static_cast<std::size_t>(depth) + 2;
    while (bson_iter_next(&iter)) {
        // The opening bracket waits for the first element, so an empty container comes out as `{}`
        // or `[]` with no space or line break inside, even when pretty.
        if (first) {
            out.append(array ? "[" : "{");
            first = false;
        } else {
            out.push_back(',');
        }
        if (pretty) {
            out.push_back('\n');
            out.append(indent, ' ');
        } else {
            out.push_back(' ');
        }
        // Array keys are just positions, which the order of the elements already gives, so they
        // are not written.
        if (!array) {
            append_field_name(out,
                              std::string_view(bson_iter_key(&iter), bson_iter_key_len(&iter)));
            out.append(": ");
        }
        // The value belongs to the iterator and lasts until its next step, so it is written at
        // once.
        append_value(out, *bson_iter_value(&iter), pretty, depth + 1);
    }
    if (first) {
        out.append(array ? "[]" : "{}");
        return;
    }
    if (pretty) {
        out.push_back('\n');
        out.append(indent - 2, ' ');
    } else {
        out.push_back(' ');
    }
    out.push_back(array ? ']' : '}');
}

void append_value(std::string& out, const bson_value_t& value, bool pretty, unsigned depth) {
    switch (value.value_type) {
        case BSON_TYPE_DOUBLE:
            append_double(out, value.value.v_double);
            return;
        case BSON_TYPE_UTF8:
            append_quoted(out, {value.value.v_utf8.str, value.value.v_utf8.len});
            return;
        case BSON_TYPE_DOCUMENT:
        case BSON_TYPE_ARRAY:
            append_container(out, value.value.v_doc.data, value.value.v_doc.data_len,
                             value.value_type == BSON_TYPE_ARRAY, pretty, depth);
            return;
        case BSON_TYPE_BOOL:
            out.append(value.value.v_bool ? "true" : "false");
            return;
        case BSON_TYPE_NULL:
            out.append("null");
            return;
        case BSON_TYPE_REGEX: {
            const std::string_view pattern =
                value.value.v_regex.regex ? value.value.v_regex.regex : "";
            const std::string_view options =
                value.value.v_regex.options ? value.value.v_regex.options : "";
            // Read from a literal, `a\/b` would lose its backslash. It goes into a quoted string
            // instead, where the backslash is doubled: RegExp('a\\/b').
            if (!literal_keeps(pattern)) {
                out.append("RegExp(");
                append_quoted(out, pattern);
                if (!options.empty()) {
                    out.append(", ");
                    append_quoted(out, options);
                }
                out.push_back(')');
                return;
            }
            out.push_back('/');
            for (const char c : pattern) {
                // A bare slash would end the literal early: the pattern `a/b` is written /a\/b/.
                if (c == '/') out.push_back('\\');
                out.push_back(c);
            }
            out.push_back('/');
            out.append(options);
            return;
        }
        case BSON_TYPE_INT32:
            append_int(out, value.value.v_int32);
            return;
        case BSON_TYPE_INT64:
            // The wrapper tells a 64-bit integer from an int32 of the same value: 5 is Long('5')
            // here and plain 5 above.
            out.append("Long('");
            append_int(out, value.value.v_int64);
            out.append("')");
            return;
        case BSON_TYPE_TIMESTAMP:
            out.append("Timestamp({ t: ");
            append_int(out, value.value.v_timestamp.timestamp);
            out.append(", i: ");
            append_int(out, value.value.v_timestamp.increment);
            out.append(" })");
            return;
        case BSON_TYPE_BINARY: {
            const auto& binary = value.value.v_binary;
            // append_uuid reads 16 bytes whatever the length says, so both conditions are needed.
            // Other lengths and subtypes go to BinData, which keeps the subtype number.
            if (binary.subtype == BSON_SUBTYPE_UUID && binary.data_len == 16) {
                out.append("UUID('");
                append_uuid(out, binary.data);
                out.append("')");
                return;
            }
            out.append("BinData(");
            append_int(out, static_cast<std::uint8_t>(binary.subtype));
            out.append(", '");
            append_base64(out, {reinterpret_cast<const char*>(binary.data), binary.data_len});
            out.append("')");
            return;
        }
        case BSON_TYPE_OID: {
            // 24 hex digits and the terminating zero, which is not appended.
            char hex[25];
            bson_oid_to_string(&value.value.v_oid, hex);
            out.append("ObjectId('");
            out.append(hex, 24);
            out.append("')");
            return;
        }
        case BSON_TYPE_DATE_TIME: {
            // Outside years 0000-9999 the date's text is already its literal.
            const bool rfc3339 = has_four_digit_year(value.value.v_datetime);
            if (rfc3339) out.append("ISODate('");
            append_date_time(out, value.value.v_datetime);
            if (rfc3339) out.append("')");
            return;
        }
        case BSON_TYPE_DECIMAL128: {
            char text[BSON_DECIMAL128_STRING];
            bson_decimal128_to_string(&value.value.v_decimal128, text);
            out.append("Decimal128('");
            out.append(text);
            out.append("')");
            return;
        }
        case BSON_TYPE_UNDEFINED:
            out.append("undefined");
            return;
        case BSON_TYPE_MAXKEY:
            out.append("MaxKey()");
            return;
        case BSON_TYPE_MINKEY:
            out.append("MinKey()");
            return;
        default:
            append_extended_json_value(out, value);
            return;
    }
}

}  // namespace

std::string format_value(const bson_value_t& value) {
    std::string out;
    append_value(out, value, false, 0);
    return out;
}

std::string format_value(const Value& value) {
    return format_value(value.raw());
}

// `depth` is the level at which the value itself stands. The first line gets no indentation, so
// the caller places it; at depth 1 a document's fields are indented by four spaces and its closing
// brace by two.
void write_pretty(std::string& out, const bson_value_t& value, bool pretty, unsigned depth) {
    append_value(out, value, pretty, depth);
}

// A bson_t carries no type tag, so whether it is written as a document or an array depends on
// which of these two functions is called.
void write_document(std::string& out, const bson_t& document, bool pretty, unsigned depth) {
    append_container(out, bson_get_data(&document), document.len, false, pretty, depth);
}

void write_array(std::string& out, const bson_t& array, bool pretty, unsigned depth) {
    append_container(out, bson_get_data(&array), array.len, true, pretty, depth);
}

std::string quote_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    append_quoted(out, text);
    return out;
}

std::string format_double(double number) {
    std::string out;
    append_double(out, number);
    return out;
}

std::string date_time_text(std::int64_t millis) {
    std::string out;
    append_date_time(out, millis);
    return out;
}

namespace {

// libbson's relaxed form writes a date after year 9999 with a five-digit year, which its own
// reader (and ours) refuses.
bool holds_date_after_year_9999(const bson_t& document) {
    bson_iter_t iter;
    if (!bson_iter_init(&iter, &document)) return false;
    while (bson_iter_next(&iter)) {
        if (BSON_ITER_HOLDS_DATE_TIME(&iter) && bson_iter_date_time(&iter) >= kYear10000Millis)
            return true;
        // `data` stays null for scalars, which ends the work on them. The scope of code with scope
        // is a document too and may hold dates, so it is searched like the others.
        std::uint32_t length = 0;
        const std::uint8_t* data = nullptr;
        if (BSON_ITER_HOLDS_DOCUMENT(&iter))
            bson_iter_document(&iter, &length, &data);
        else if (BSON_ITER_HOLDS_ARRAY(&iter))
            bson_iter_array(&iter, &length, &data);
        else if (BSON_ITER_HOLDS_CODEWSCOPE(&iter))
            bson_iter_codewscope(&iter, nullptr, &length, &data);
        if (data) {
            bson_t inner;
            // Each nested container is searched through a borrowed view, and the first hit ends
            // the search at every level.
            if (bson_init_static(&inner, data, length) && holds_date_after_year_9999(inner))
                return true;
        }
    }
    return false;
}

}  // namespace

std::optional<std::string> to_exported_json(const bson_t& document, ExtendedJson mode) {
    // Canonical is valid relaxed input too: the document then reads back as it was written.
    if (mode == ExtendedJson::Relaxed && holds_date_after_year_9999(document))
        mode = ExtendedJson::Canonical;
    // The mode covers the whole text, so a single late date at any depth turns the other fields
    // canonical as well.
    return to_extended_json(document, mode);
}

std::optional<std::string> to_extended_json(const bson_t& document, ExtendedJson mode) {
    std::size_t length = 0;
    char* json = mode == ExtendedJson::Canonical
                     ? bson_as_canonical_extended_json(&document, &length)
                     : bson_as_relaxed_extended_json(&document, &length);
    if (!json) return std::nullopt;
    // Copied so that the caller gets an ordinary string; libbson's own buffer must be released
    // with bson_free.
    std::string out(json, length);
    bson_free(json);
    return out;
}

}  // namespace velmo::db::mongo::shell
