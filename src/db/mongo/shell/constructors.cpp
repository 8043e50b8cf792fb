/*
 * Builds BSON values from the shell's constructor calls and from Extended JSON wrappers. Both ways
 * meet in build_constructor: most wrappers are rewritten as a call with one argument, so a value
 * obeys the same checks in either spelling. Failures travel back as message texts in
 * std::expected, and the helpers check ranges before they narrow a number. The readers for decimal
 * numbers and date texts are also offered on their own, and keep "not such a text" apart from "a
 * number out of range".
 */
#include "db/mongo/shell/constructors.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "db/mongo/shell/base64.h"
#include "db/mongo/shell/extended_json_forms.h"
#include "db/mongo/shell/text_writer.h"
#include "lib/calendar.h"
#include "lib/white_space.h"

namespace velmo::db::mongo::shell {

namespace {

using Built = std::expected<Value, std::string>;

std::unexpected<std::string> fail(std::string message) {
    return std::unexpected(std::move(message));
}

// Both bounds are inclusive: 0 and 1 allow a call with no argument or with one.
std::expected<void, std::string> check_arg_count(std::string_view name, std::size_t count,
                                                 std::size_t low, std::size_t high) {
    if (count < low || count > high)
        return fail(fmt::format("{}() called with incorrect number of arguments", name));
    return {};
}

// std::from_chars takes a "-" but no "+", so a plus is removed first; the second test then stops
// "+-5" from being read as -5. Empty text, trailing characters and numbers beyond 64 bits give
// none.
std::optional<std::int64_t> decimal_int64(std::string_view text) {
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) return std::nullopt;
    }
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// `n` counts from 0, the message from 1. Whole doubles and decimal strings count as integers too,
// so 5.0 and " +5 " both give 5, while 5.5 is refused.
std::expected<std::int64_t, std::string> int_arg(std::string_view name,
                                                 std::span<const Value> arguments, std::size_t n) {
    const auto wrong = [&] {
        return fail(fmt::format("{}() argument {} must be an integer", name, n + 1));
    };
    if (n >= arguments.size()) return wrong();
    const auto& v = arguments[n].raw();
    switch (v.value_type) {
        case BSON_TYPE_DOUBLE: {
            const double d = v.value.v_double;
            if (!std::isfinite(d) || std::trunc(d) != d) return wrong();
            // Converting a double outside the 64-bit range is undefined in C++, so such values are
            // clamped first: 1e19 gives the largest long. The constant itself rounds to 2^63 as a
            // double, hence ">=".
            if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
            if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(d);
        }
        case BSON_TYPE_INT32:
            return v.value.v_int32;
        case BSON_TYPE_INT64:
            return v.value.v_int64;
        case BSON_TYPE_UTF8: {
            const auto parsed = decimal_int64(lib::trim_white_space(arguments[n].string()));
            if (!parsed) return fail(fmt::format("{}() argument is not an integer", name));
            return *parsed;
        }
        default:
            return wrong();
    }
}

// The result is a view and not a copy, so the arguments must outlive it.
std::expected<std::string_view, std::string> string_arg(std::string_view name,
                                                        std::span<const Value> arguments,
                                                        std::size_t n) {
    if (n >= arguments.size() || !arguments[n].is_string())
        return fail(fmt::format("{}() argument {} must be a string", name, n + 1));
    return arguments[n].string();
}

Built timestamp_from_args(std::span<const Value> arguments) {
    const auto t = int_arg("Timestamp", arguments, 0);
    if (!t) return fail(t.error());
    // Both halves are unsigned 32-bit in BSON. Without these tests the cast below would turn
    // 4294967296 into 0.
    if (*t < 0 || *t > 4294967295LL) return fail("Timestamp t is out of range");
    const auto i = int_arg("Timestamp", arguments, 1);
    if (!i) return fail(i.error());
    if (*i < 0 || *i > 4294967295LL) return fail("Timestamp i is out of range");
    bson_value_t v{};
    v.value_type = BSON_TYPE_TIMESTAMP;
    v.value.v_timestamp.timestamp = static_cast<std::uint32_t>(*t);
    v.value.v_timestamp.increment = static_cast<std::uint32_t>(*i);
    return Value::adopt(v);
}

Built binary(std::uint8_t subtype, std::string_view bytes) {
    bson_value_t v{};
    v.value_type = BSON_TYPE_BINARY;
    v.value.v_binary.subtype = static_cast<bson_subtype_t>(subtype);
    v.value.v_binary.data_len = static_cast<std::uint32_t>(bytes.size());
    // libbson frees value memory with its own allocator, so the block comes from bson_malloc. That
    // returns null for a size of 0, so an empty payload gets one unused byte and keeps a data_len
    // of 0.
    v.value.v_binary.data =
        static_cast<std::uint8_t*>(bson_malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), v.value.v_binary.data);
    return Value::adopt(v);
}

Built object_id(std::span<const Value> arguments) {
    if (auto r = check_arg_count("ObjectId", arguments.size(), 0, 1); !r) return fail(r.error());
    bson_value_t v{};
    v.value_type = BSON_TYPE_OID;
    if (arguments.empty()) {
        // Without an argument a new id is generated, using libbson's default context.
        bson_oid_init(&v.value.v_oid, nullptr);
        return Value::adopt(v);
    }
    const auto text = string_arg("ObjectId", arguments, 0);
    if (!text) return fail(text.error());
    if (text->size() != 24 || !bson_oid_is_valid(text->data(), text->size()))
        return fail(fmt::format("ObjectId requires 24 hex characters: `{}`", *text));
    // libbson reads a C string here, but the view need not end in a NUL. The 25th, zeroed byte
    // supplies it.
    char hex[25] = {};
    std::copy(text->begin(), text->end(), hex);
    bson_oid_init_from_string(&v.value.v_oid, hex);
    return Value::adopt(v);
}

// No argument means the current time, and a number means milliseconds since 1970. A string is read
// as a date only, so the digits of a millisecond count in quotes are refused.
Built iso_date(std::string_view name, std::span<const Value> arguments) {
    if (auto r = check_arg_count(name, arguments.size(), 0, 1); !r) return fail(r.error());
    if (arguments.empty()) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        return Value::from_date_time(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
    }
    if (arguments[0].is_string()) {
        const auto millis = parse_date_text(arguments[0].string());
        if (!millis) return fail(millis.error());
        return Value::from_date_time(*millis);
    }
    const auto millis = int_arg(name, arguments, 0);
    if (!millis) return fail(millis.error());
    return Value::from_date_time(*millis);
}

// The shortest text that reads back as the same double, in plain notation.
std::string plain_double(double d) {
    auto text = format_double(d);
    // Decimal128 remembers trailing zeros: "5.0" would be stored as 50 with exponent -1 instead of
    // a plain 5.
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

Built decimal(std::string_view name, std::span<const Value> arguments) {
    if (auto r = check_arg_count(name, arguments.size(), 1, 1); !r) return fail(r.error());
    const auto& v = arguments[0].raw();
    std::string text;
    switch (v.value_type) {
        case BSON_TYPE_UTF8:
            text = std::string(arguments[0].string());
            break;
        case BSON_TYPE_INT32:
            text = std::to_string(v.value.v_int32);
            break;
        case BSON_TYPE_INT64:
            text = std::to_string(v.value.v_int64);
            break;
        case BSON_TYPE_DOUBLE:
            text = plain_double(v.value.v_double);
            break;
        default:
            return fail(fmt::format("{}() argument must be a string", name));
    }
    const std::string trimmed(lib::trim_white_space(text));
    bson_value_t out{};
    out.value_type = BSON_TYPE_DECIMAL128;
    // c_str() ends at the first NUL for libbson, which would then accept the digits before it and
    // ignore the rest.
    if (trimmed.find('\0') != std::string::npos ||
        !bson_decimal128_from_string(trimmed.c_str(), &out.value.v_decimal128))
        return fail(fmt::format("Invalid Decimal128: `{}`", text));
    return Value::adopt(out);
}

Built to_double(std::span<const Value> arguments) {
    if (auto r = check_arg_count("Double", arguments.size(), 1, 1); !r) return fail(r.error());
    const auto& v = arguments[0].raw();
    switch (v.value_type) {
        case BSON_TYPE_DOUBLE:
            return Value::from_double(v.value.v_double);
        case BSON_TYPE_INT32:
            return Value::from_double(v.value.v_int32);
        case BSON_TYPE_INT64:
            // Longs beyond 2^53 may round: 9007199254740993 becomes 9007199254740992.
            return Value::from_double(static_cast<double>(v.value.v_int64));
        case BSON_TYPE_UTF8: {
            // The words for infinity and not-a-number are refused here; extended_json_form handles
            // them before it calls this constructor.
            const auto d = decimal_double(lib::trim_white_space(arguments[0].string()));
            if (!d)
                return fail(
                    fmt::format("Double() argument is not a number: `{}`", arguments[0].string()));
            return Value::from_double(*d);
        }
        default:
            return fail("Double() argument must be a number");
    }
}

Built timestamp(std::span<const Value> arguments) {
    // A single document such as { t: 5, i: 1 } is read by field name, in whatever order the fields
    // stand. A missing field counts as 0, and both values then pass the same range checks as the
    // form with two arguments.
    if (const auto found = arguments.size() == 1 ? arguments[0].as_document() : std::nullopt) {
        const auto& document = *found;
        std::vector<Value> parts{Value::from_int32(0), Value::from_int32(0)};
        bson_iter_t iter;
        if (bson_iter_init_find(&iter, document.get(), "t")) parts[0] = Value::from_iter(iter);
        if (bson_iter_init_find(&iter, document.get(), "i")) parts[1] = Value::from_iter(iter);
        return timestamp_from_args(parts);
    }
    if (arguments.size() != 2) return fail("Timestamp() called with incorrect number of arguments");
    return timestamp_from_args(arguments);
}

Built bin_data(std::span<const Value> arguments) {
    if (auto r = check_arg_count("BinData", arguments.size(), 2, 2); !r) return fail(r.error());
    const auto subtype = int_arg("BinData", arguments, 0);
    if (!subtype) return fail(subtype.error());
    // Checked before the cast to one byte, which would turn 256 into 0.
    if (*subtype < 0 || *subtype > 255) return fail("BinData subtype must be 0-255");
    const auto text = string_arg("BinData", arguments, 1);
    if (!text) return fail(text.error());
    const auto bytes = decode_base64(*text);
    if (!bytes) return fail("BinData data is not valid base64");
    return binary(static_cast<std::uint8_t>(*subtype), *bytes);
}

// The 36-character form with hyphens, or the 32 hex digits alone; either case.
std::optional<std::string> uuid_bytes(std::string_view text) {
    std::string hex;
    if (text.size() == 36) {
        for (const std::size_t dash : {8u, 13u, 18u, 23u})
            if (text[dash] != '-') return std::nullopt;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (i != 8 && i != 13 && i != 18 && i != 23) hex.push_back(text[i]);
    } else if (text.size() == 32) {
        hex = std::string(text);
    } else {
        return std::nullopt;
    }
    // Both accepted forms leave exactly 32 characters in `hex`: 36 less four hyphens, or 32 as
    // given. Each pair makes one byte, in the order written.
    std::string bytes;
    for (std::size_t i = 0; i < 32; i += 2) {
        unsigned byte = 0;
        const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        // The end position matters as well as the error code: for "1g" from_chars succeeds after
        // one digit.
        if (ec != std::errc() || end != hex.data() + i + 2) return std::nullopt;
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

Built uuid(std::span<const Value> arguments) {
    if (auto r = check_arg_count("UUID", arguments.size(), 0, 1); !r) return fail(r.error());
    if (arguments.empty()) {
        // One source per thread, so concurrent calls share no generator state.
        static thread_local std::random_device source;
        std::string bytes(16, '\0');
        // Four 32-bit words fill the 16 bytes; six of the 128 bits are then overwritten by the
        // version and variant marks.
        for (std::size_t i = 0; i < 16; i += 4) {
            const auto word = source();
            for (std::size_t k = 0; k < 4; ++k)
                bytes[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
        }
        bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);  // version 4
        bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
        return binary(BSON_SUBTYPE_UUID, bytes);
    }
    const auto text = string_arg("UUID", arguments, 0);
    if (!text) return fail(text.error());
    const auto bytes = uuid_bytes(*text);
    if (!bytes) return fail(fmt::format("Invalid UUID: `{}`", *text));
    return binary(BSON_SUBTYPE_UUID, *bytes);
}

Built reg_exp(std::span<const Value> arguments) {
    if (auto r = check_arg_count("RegExp", arguments.size(), 1, 2); !r) return fail(r.error());
    const auto pattern = string_arg("RegExp", arguments, 0);
    if (!pattern) return fail(pattern.error());
    // Stays empty when the second argument is absent, which means no options.
    std::string_view flags;
    if (arguments.size() == 2) {
        const auto text = string_arg("RegExp", arguments, 1);
        if (!text) return fail(text.error());
        flags = *text;
    }
    // BSON keeps pattern and options as C strings: a NUL would cut them short.
    if (pattern->find('\0') != std::string_view::npos || flags.find('\0') != std::string_view::npos)
        return fail("A regular expression cannot hold a NUL character");
    return make_regex(*pattern, flags);
}

Built key(std::string_view name, bson_type_t type, std::span<const Value> arguments) {
    if (auto r = check_arg_count(name, arguments.size(), 0, 0); !r) return fail(r.error());
    return Value::of_type(type);
}

// Wraps one value as an argument list without copying it; the span is used only during the call.
Built one(std::string_view constructor, const Value& v) {
    return build_constructor(constructor, std::span<const Value>(&v, 1));
}

// RFC 3339: 2024-01-31T10:20:30[.fraction](Z|+hh:mm|-hh:mm); finer than milliseconds is dropped.
std::optional<std::int64_t> rfc3339(std::string_view s) {
    // Reads exactly `n` digits at a fixed position; too short a text or another character gives
    // none. Signs and spaces are therefore refused inside each field.
    const auto digits = [&](std::size_t at, std::size_t n) -> std::optional<unsigned> {
        if (at + n > s.size()) return std::nullopt;
        unsigned v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return std::nullopt;
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
        }
        return v;
    };
    // The shortest valid text is 19 characters of date and time plus "Z". This bound also covers
    // the fixed positions read below, up to s[19].
    if (s.size() < 20) return std::nullopt;
    const auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
    const auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' ||
        s[16] != ':')
        return std::nullopt;
    // The month is tested before days_in_month receives it. A second of 60 is allowed for leap
    // seconds and simply runs on: 23:59:60 gives the following midnight.
    if (*month < 1 || *month > 12 || *day < 1 || *day > lib::days_in_month(*year, *month) ||
        *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    std::size_t p = 19;
    std::int64_t millis = 0;
    if (s[p] == '.') {
        ++p;
        const auto start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
            // Digits after the third are checked but not counted, so ".1239" gives 123, with no
            // rounding.
            if (p - start < 3) millis = millis * 10 + (s[p] - '0');
            ++p;
        }
        if (p == start) return std::nullopt;
        // Short fractions are scaled up to milliseconds: ".5" has one digit, so 5 is multiplied by
        // 10 twice and gives 500.
        for (auto n = p - start; n < 3; ++n) millis *= 10;
    }
    std::int64_t offset_minutes = 0;
    if (p < s.size() && (s[p] == 'Z' || s[p] == 'z')) {
        ++p;
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
        const auto oh = digits(p + 1, 2), om = digits(p + 4, 2);
        if (!oh || !om || p + 3 >= s.size() || s[p + 3] != ':' || *oh > 23 || *om > 59)
            return std::nullopt;
        // The offset is subtracted below to reach UTC: 10:20 at +02:00 has an offset of 120
        // minutes and is 08:20 UTC.
        offset_minutes = (s[p] == '-' ? -1 : 1) * static_cast<std::int64_t>(*oh * 60 + *om);
        p += 6;
    } else {
        return std::nullopt;
    }
    if (p != s.size()) return std::nullopt;
    const auto days = lib::days_from_civil(*year, *month, *day);
    const std::int64_t seconds = days * 86400 + std::int64_t{*hour} * 3600 +
                                 std::int64_t{*minute} * 60 + *second - offset_minutes * 60;
    // The fraction counts forward before 1970 too: half a second before the epoch is -1 second
    // plus 500, which gives -500.
    return seconds * 1000 + millis;
}

// Tells two failures apart together with std::optional: none means the text is no number, and
// in_range false means it is one that a double cannot represent. In the latter case `value` stays
// 0 and must not be used.
struct DecimalRead {
    double value = 0;
    bool in_range = false;
};

// The text as a decimal number, whether in range or not; none for text that is no such number.
std::optional<DecimalRead> read_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // from_chars also reads the words inf and nan, which are no decimal numbers.
    if (text.find_first_of("0123456789") == std::string_view::npos ||
        text.find_first_not_of("0123456789.eE+-") != std::string_view::npos) {
        return std::nullopt;
    }
    double d = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    // One sign has already been taken off, so a second one, as in "+-5", is refused here. The end
    // position catches texts of allowed characters that form no number, such as "1.2.3".
    if (text.empty() || text[0] == '+' || text[0] == '-' || end != text.data() + text.size())
        return std::nullopt;
    if (ec == std::errc::result_out_of_range) return DecimalRead{};
    if (ec != std::errc()) return std::nullopt;
    // Negating at the end keeps the sign of zero: "-0" gives -0.0.
    return DecimalRead{negative ? -d : d, true};
}

}  // namespace

// None covers both text that is no number and a number out of range; decimal_beyond_double
// separates them. "1e400" gives none here and true there, "abc" gives none and false.
std::optional<double> decimal_double(std::string_view text) {
    const auto read = read_decimal(text);
    if (!read || !read->in_range) return std::nullopt;
    return read->value;
}

bool decimal_beyond_double(std::string_view text) {
    const auto read = read_decimal(text);
    return read && !read->in_range;
}

std::string double_range_message(std::string_view text) {
    return fmt::format("'{}' is out of range for a double", text);
}

// Three outcomes: none when the text is no plain integer or fits a long, a double when that holds
// the integer exactly, and an error when digits would be lost. 9223372036854775808 is 2^63 and
// comes back as a double, whereas 9223372036854775809 would round to the same double and is an
// error.
std::optional<std::expected<double, std::string>> integer_beyond_long(std::string_view text) {
    std::string_view digits = text;
    if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // std::from_chars does not accept a leading plus, though a minus is fine.
    const std::string_view signed_text = text.starts_with('+') ? text.substr(1) : text;
    std::int64_t n = 0;
    const auto [end, ec] =
        std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), n);
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    const auto d = decimal_double(text);
    // Leading zeros are left out of the comparison. A non-zero digit surely exists, because a
    // number that overflowed a long is not 0.
    const auto first = digits.find_first_not_of('0');
    // Printing with no decimals shows the exact integer the double holds, so equal digits prove
    // that nothing was rounded. A number too large even for a double has no `d` and goes on to the
    // error.
    if (d && fmt::format("{:.0f}", std::fabs(*d)) == digits.substr(first)) return *d;
    return std::unexpected(
        fmt::format("'{}' is beyond the range of a long, and a double would round it; type "
                    "Decimal128('{}') to keep every digit",
                    text, text));
}

// The caller must have ruled out NUL characters, since both parts are stored as C strings. BSON
// expects the options in alphabetical order; they are sorted and repeats removed, so "mim" becomes
// "im".
Value make_regex(std::string_view pattern, std::string_view flags) {
    std::string sorted(flags);
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    bson_value_t v{};
    v.value_type = BSON_TYPE_REGEX;
    v.value.v_regex.regex = bson_strndup(pattern.data(), pattern.size());
    v.value.v_regex.options = bson_strndup(sorted.data(), sorted.size());
    return Value::adopt(v);
}

// The strict form is tried first, then a completed copy: "2024-01-31" gains midnight UTC, and
// "2024-01-31 10:20:30" gains a "T" and a "Z". Seconds are still required, so "2024-01-31 10:20"
// fails.
std::expected<std::int64_t, std::string> parse_date_text(std::string_view text) {
    const auto t = lib::trim_white_space(text);
    if (const auto millis = rfc3339(t)) return *millis;
    std::string s(t);
    std::replace(s.begin(), s.end(), ' ', 'T');
    if (s.size() == 10) {
        s += "T00:00:00Z";
    } else if (const auto first_t = s.find('T'); first_t != std::string::npos) {
        // The search for an offset sign starts at the "T", because the hyphens of the date would
        // otherwise look like one. Text without a zone is read as UTC.
        const bool zoned = s.ends_with('Z') || s.ends_with('z') ||
                           s.find_first_of("+-", first_t) != std::string::npos;
        if (!zoned) s += 'Z';
    } else {
        // A lowercase "t" comes this way, and rfc3339 accepts it once the zone is added.
        s += 'Z';
    }
    if (const auto millis = rfc3339(s)) return *millis;
    return fail(fmt::format("Invalid date: `{}`", text));
}

std::expected<std::int64_t, std::string> parse_date_time_text(std::string_view text) {
    constexpr std::string_view kOpen = "ISODate(";
    if (!text.starts_with(kOpen) || !text.ends_with(')')) return parse_date_text(text);
    // The length cannot wrap around: the opening ends in "(" and the text in ")", so the text has
    // at least one character more than the opening.
    const auto digits = text.substr(kOpen.size(), text.size() - kOpen.size() - 1);
    std::int64_t millis = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), millis);
    // Only the writer's own text: no other spelling of the number, nor a date it writes in RFC
    // 3339.
    if (ec == std::errc() && end == digits.data() + digits.size() && date_time_text(millis) == text)
        return millis;
    return fail(fmt::format("Invalid date: `{}`", text));
}

// Names are matched exactly, case included. Constructors with two names pass on the one that was
// used, so that an error message repeats what was typed.
std::expected<Value, std::string> build_constructor(std::string_view name,
                                                    std::span<const Value> arguments) {
    if (name == "ObjectId") return object_id(arguments);
    if (name == "ISODate" || name == "Date") return iso_date(name, arguments);
    if (name == "NumberLong" || name == "Long") {
        if (auto r = check_arg_count(name, arguments.size(), 1, 1); !r) return fail(r.error());
        const auto n = int_arg(name, arguments, 0);
        if (!n) return fail(n.error());
        return Value::from_int64(*n);
    }
    if (name == "NumberInt" || name == "Int32") {
        if (auto r = check_arg_count(name, arguments.size(), 1, 1); !r) return fail(r.error());
        const auto n = int_arg(name, arguments, 0);
        if (!n) return fail(n.error());
        // Refused instead of wrapped: NumberInt(3000000000) is an error and does not turn
        // negative.
        if (*n < std::numeric_limits<std::int32_t>::min() ||
            *n > std::numeric_limits<std::int32_t>::max())
            return fail(fmt::format("{} is out of Int32 range", *n));
        return Value::from_int32(static_cast<std::int32_t>(*n));
    }
    if (name == "NumberDecimal" || name == "Decimal128") return decimal(name, arguments);
    if (name == "Double") return to_double(arguments);
    if (name == "Timestamp") return timestamp(arguments);
    if (name == "BinData") return bin_data(arguments);
    if (name == "UUID") return uuid(arguments);
    if (name == "RegExp") return reg_exp(arguments);
    if (name == "MinKey") return key(name, BSON_TYPE_MINKEY, arguments);
    if (name == "MaxKey") return key(name, BSON_TYPE_MAXKEY, arguments);
    return fail(fmt::format("Unsupported constructor `{}()`", name));
}

// The outer optional says whether the name is a known wrapper at all, the inner result whether its
// content was valid. None lets the caller keep the document as ordinary data, while an error must
// reach the user.
std::optional<std::expected<Value, std::string>> extended_json_form(std::string_view name,
                                                                    const Value& v) {
    if (name == "$oid") return one("ObjectId", v);
    if (name == "$date") {
        if (const auto document = v.as_document()) {
            // Handles { $date: { $numberLong: "0" } }: the inner document is resolved first and
            // must yield a long, which then counts as milliseconds. A string or bare number goes
            // to ISODate instead.
            auto inner = from_extended_json(*document);
            if (!inner) return fail(inner.error());
            if (inner->type() != BSON_TYPE_INT64)
                return fail("$date requires a date string or $numberLong");
            return Value::from_date_time(inner->raw().value.v_int64);
        }
        return one("ISODate", v);
    }
    if (name == "$numberLong") return one("NumberLong", v);
    if (name == "$numberInt") return one("NumberInt", v);
    if (name == "$numberDouble") {
        const auto text = v.string();
        // These three spellings are matched exactly and ahead of the constructor, which takes
        // decimal numbers only.
        if (v.is_string() && text == "NaN")
            return Value::from_double(std::numeric_limits<double>::quiet_NaN());
        if (v.is_string() && text == "Infinity")
            return Value::from_double(std::numeric_limits<double>::infinity());
        if (v.is_string() && text == "-Infinity")
            return Value::from_double(-std::numeric_limits<double>::infinity());
        return one("Double", v);
    }
    if (name == "$numberDecimal") return one("NumberDecimal", v);
    if (name == "$binary") {
        const auto found = v.as_document();
        if (!found) return fail("$binary requires { base64, subType }");
        const auto& document = *found;
        bson_iter_t iter;
        if (!bson_iter_init_find(&iter, document.get(), "base64") || !BSON_ITER_HOLDS_UTF8(&iter))
            return fail("$binary missing base64");
        const auto base64 = Value::from_iter(iter);
        if (!bson_iter_init_find(&iter, document.get(), "subType") || !BSON_ITER_HOLDS_UTF8(&iter))
            return fail("$binary missing subType");
        const auto subtype_text = Value::from_iter(iter);
        const auto hex = subtype_text.string();
        unsigned subtype = 0;
        // The subtype is hexadecimal text here, unlike the number BinData takes: "80" means 128.
        // It is converted first, and BinData then decodes the data.
        const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), subtype, 16);
        if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size() || subtype > 255)
            return fail("$binary subType is invalid");
        const Value arguments[] = {Value::from_int32(static_cast<std::int32_t>(subtype)), base64};
        return build_constructor("BinData", arguments);
    }
    if (name == "$uuid") return one("UUID", v);
    if (name == "$timestamp") return one("Timestamp", v);
    if (name == "$regularExpression") {
        const auto found = v.as_document();
        if (!found) return fail("$regularExpression requires { pattern, options }");
        const auto& document = *found;
        bson_iter_t iter;
        if (!bson_iter_init_find(&iter, document.get(), "pattern") || !BSON_ITER_HOLDS_UTF8(&iter))
            return fail("$regularExpression missing pattern");
        const auto pattern = Value::from_iter(iter);
        // Options that are absent or not a string count as none, whereas the pattern is required.
        Value options = Value::from_utf8("");
        if (bson_iter_init_find(&iter, document.get(), "options") && BSON_ITER_HOLDS_UTF8(&iter))
            options = Value::from_iter(iter);
        // make_regex does not test for NUL itself, so this path needs the same check as RegExp().
        if (pattern.string().find('\0') != std::string_view::npos ||
            options.string().find('\0') != std::string_view::npos)
            return fail("A regular expression cannot hold a NUL character");
        return make_regex(pattern.string(), options.string());
    }
    // For this name and the two after it the value is ignored; the name alone decides.
    if (name == "$minKey") return Value::of_type(BSON_TYPE_MINKEY);
    if (name == "$maxKey") return Value::of_type(BSON_TYPE_MAXKEY);
    if (name == "$undefined") return Value::of_type(BSON_TYPE_UNDEFINED);
    return std::nullopt;
}

// Only a document with exactly one field, whose name is a known "$" wrapper, is converted: {
// $numberInt: "5" } becomes the number 5. { $gt: 5 } and documents with more fields come back as
// they are, and their inner values are not visited here.
std::expected<Value, std::string> from_extended_json(Document document) {
    bson_iter_t iter;
    if (document.field_count() == 1 && bson_iter_init(&iter, document.get()) &&
        bson_iter_next(&iter)) {
        const std::string_view name(bson_iter_key(&iter), bson_iter_key_len(&iter));
        if (name.starts_with('$')) {
            if (auto form = extended_json_form(name, Value::from_iter(iter)))
                return std::move(*form);
        }
    }
    return Value::from_document(*document.get());
}

}  // namespace velmo::db::mongo::shell
