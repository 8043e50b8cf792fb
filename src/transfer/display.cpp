/*
 * Turns database cell values and column type names into the text a reader sees, and sorts columns
 * and values into kinds such as boolean, JSON, decimal or status. Type names first lose their
 * Nullable and LowCardinality wrappers, then their leading word and bracketed parameter decide the
 * answer. Numbers go through put functions that write into the caller's buffer without a
 * terminator and return the end; the size functions count the same text, so the two must change
 * together. Text is walked by code point through one tolerant UTF-8 decoder, which trimming,
 * collapsing, counting and cutting share.
 */
#include "transfer/display.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "lib/ascii_case.h"

namespace velmo::transfer::display {

namespace {

using db::driver::CellKind;

// The code point at `at` and its length; an invalid byte counts as one character of its own.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    // The caller must keep `at` inside the text, since this byte is read without a check.
    const auto b0 = static_cast<unsigned char>(text[at]);
    if (b0 < 0x80) return {b0, 1};
    // The lead byte gives the length. A stray continuation byte (0x80 to 0xBF) comes out as length
    // 1 and is answered below as U+FFFD, as is a sequence that the end of the text cuts short.
    std::size_t length = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {0xFFFD, 1};
    // The shift keeps just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For E2 80 A6 that is 2, then 0x80, then 0x2026.
    char32_t cp = b0 & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[at + i]);
        // A broken sequence consumes its lead byte alone, so the bytes after it are decoded afresh
        // and a good character behind the break is not lost. The length of at least 1 is what lets
        // the callers' loops end.
        if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, length};
}

// The Unicode white space characters, no-break spaces included. U+FFFD is not among them, so an
// invalid byte is never trimmed or collapsed away.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool istarts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lib::ascii_iequal(text.substr(0, prefix.size()), prefix);
}

bool icontains(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i)
        if (lib::ascii_iequal(text.substr(i, word.size()), word)) return true;
    return false;
}

// The text between the first "(" and the next ")" (or the end); nothing without "(".
std::optional<std::string_view> parameter_text(std::string_view type) {
    // Works on an unwrapped type: "decimal(18, 4)" gives "18, 4", but "Nullable(Decimal(18, 4))"
    // would give "Decimal(18, 4", because the first opening bracket belongs to the wrapper.
    // Callers therefore unwrap first.
    const std::size_t open = type.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view rest = type.substr(open + 1);
    const std::size_t close = rest.find(')');
    if (close != std::string_view::npos) rest = rest.substr(0, close);
    return rest;
}

bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    for (const auto w : words)
        if (lib::ascii_iequal(word, w)) return true;
    return false;
}

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t& p : powers) {
        p = power;
        // Runs from 10^0 to 10^19, the largest power that fits 64 bits. The multiplication after
        // the last entry wraps, which is defined for unsigned values, and its result is not used.
        power *= 10;
    }
    return powers;
}();

// 0 counts as one digit: `value | 1` has as many digits as `value`, no power of ten being odd
// but 1.
int decimal_digit_count(std::uint64_t value) {
    value |= 1;
    // 1233 / 4096 is close to log10(2), so the guess is the digit count or one less, and the table
    // settles which. 999 has 10 bits: 12330 >> 12 is 3, 999 is below 1000, so 3 digits; 1000 also
    // guesses 3 and gets 4. At 64 bits the guess is 19, the last index of the table.
    const int guess = (static_cast<int>(std::bit_width(value)) * 1233) >> 12;  // about log10
    return guess + 1 - (value < kPowersOfTen[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Exactly `width` decimal digits of `value`, zeros in front, two at a time, ending at `end`.
template <typename U>
void put_pairs_ending_at(char* end, U value, int width) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // Works from the last digits forward: 405 at width 3 writes "05" from entry 5 of the table,
    // leaves 4, and the odd width is finished by the single digit below. Digits beyond `width`
    // would be dropped, so the width has to come from the digit count of the value.
    for (; width >= 2; width -= 2) {
        const auto pair = static_cast<std::size_t>(value % 100) * 2;
        value /= 100;
        end -= 2;
        std::memcpy(end, kPairs + pair, 2);
    }
    if (width == 1) *--end = static_cast<char>('0' + value % 10);
}

// The same, in 32-bit steps where the value fits them: a division by 100 there takes fewer
// instructions.
void put_digits_ending_at(char* end, std::uint64_t value, int width) {
    if (value <= UINT32_MAX)
        return put_pairs_ending_at(end, static_cast<std::uint32_t>(value), width);
    put_pairs_ending_at(end, value, width);
}

}  // namespace

// The digits are written back to front, so the count must be known before the first one is placed.
// The caller provides room for up to 20 characters, the length of the largest 64-bit value; the
// signed form needs no more, as INT64_MIN is a sign and 19 digits.
char* put_integer_text(std::uint64_t value, char* at) {
    const int count = decimal_digit_count(value);
    put_digits_ending_at(at + count, value, count);
    return at + count;
}

char* put_integer_text(std::int64_t value, char* at) {
    if (value < 0) *at++ = '-';
    // The magnitude in unsigned arithmetic, where that of INT64_MIN fits.
    const auto bits = static_cast<std::uint64_t>(value);
    return put_integer_text(value < 0 ? 0 - bits : bits, at);
}

std::size_t integer_text_size(std::uint64_t value) {
    return static_cast<std::size_t>(decimal_digit_count(value));
}

// Counts what the signed put_integer_text writes: -42 is one sign and the two digits of 42. The
// negation is unsigned for the same reason as there.
std::size_t integer_text_size(std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    return value < 0 ? 1 + integer_text_size(0 - bits) : integer_text_size(bits);
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [cp, length] = decode(text, begin);
        if (!is_space(cp)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The character must reach exactly to `end`: after stepping back over continuation bytes,
        // a stray one or a broken sequence decodes shorter than the distance and stops the
        // trimming. The bytes E3 80 80 at the end step back to E3, decode to U+3000 with length 3,
        // and are removed whole.
        const auto [cp, length] = decode(text, start);
        if (start + length != end || !is_space(cp)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Peels one wrapper per pass, in any letter case: "LowCardinality(Nullable(String))" becomes
// "Nullable(String)", then "String". A pass that goes on removes at least 9 bytes, so the loop
// ends, and the result is trimmed because each pass starts with a trim. It is a view into the
// caller's text.
std::string_view unwrap_type_wrappers(std::string_view type) {
    for (;;) {
        type = trim(type);
        if (type.size() <= 8) return type;
        std::size_t prefix = 0;
        if (istarts_with(type, "nullable(")) {
            prefix = 9;
        } else if (type.size() >= 15 && istarts_with(type, "lowcardinality(")) {
            prefix = 15;
        } else {
            return type;
        }
        type.remove_prefix(prefix);
        // A wrapper without its closing bracket is still peeled, so "Nullable(String" gives
        // "String". is_decimal_type is stricter here and does its own unwrapping.
        if (!type.empty() && type.back() == ')') type.remove_suffix(1);
    }
}

// Needs trimmed input, since a leading blank would end the word at once and give an empty one.
// "timestamp with time zone" gives "timestamp", and "decimal(10,2)" gives "decimal".
std::string_view base_type_word(std::string_view type) {
    std::size_t at = 0;
    while (at < type.size()) {
        const auto [cp, length] = decode(type, at);
        if (cp == '(' || is_space(cp)) break;
        at += length;
    }
    return type.substr(0, at);
}

TypeKind column_type_kind(std::string_view type) {
    const std::string_view u = unwrap_type_wrappers(type);
    const std::string_view word = base_type_word(u);
    // Without this check "bit varying(1)" would pass for a boolean, as its first word is "bit" and
    // its parameter is 1.
    if (!icontains(u, "varying")) {
        const auto parameter = parameter_text(u);
        const bool is_one = parameter && trim(*parameter) == "1";
        // A bare "bit" counts as a boolean like "bit(1)", while "bit(8)" does not. For tinyint the
        // parameter 1 is required, so a bare "tinyint" stays a number.
        if (lib::ascii_iequal(word, "bit") && (!parameter || is_one)) return TypeKind::Boolean;
        if (lib::ascii_iequal(word, "bool") || lib::ascii_iequal(word, "boolean"))
            return TypeKind::Boolean;
        if (lib::ascii_iequal(word, "tinyint") && is_one) return TypeKind::Boolean;
    }
    if (lib::ascii_iequal(word, "json") || lib::ascii_iequal(word, "jsonb")) return TypeKind::Json;
    return TypeKind::Other;
}

std::optional<int> decimal_scale(std::string_view type) {
    const std::string_view u = unwrap_type_wrappers(type);
    if (!one_of(base_type_word(u), {"dec", "numeric", "decimal"})) return std::nullopt;
    const auto parameter = parameter_text(u);
    if (!parameter) return std::nullopt;
    // "decimal(10)" names no scale and gives nothing rather than 0, which lets a caller tell an
    // unstated scale from a stated one.
    const std::size_t comma = parameter->find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    std::string_view scale = parameter->substr(comma + 1);
    const std::size_t next = scale.find(',');
    if (next != std::string_view::npos) scale = scale.substr(0, next);
    scale = trim(scale);
    if (!scale.empty() && scale.front() == '+') scale.remove_prefix(1);
    if (scale.empty()) return std::nullopt;
    int value = 0;
    for (const char c : scale) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Scales run from 0 to 10; a larger one gives nothing. Checking after each digit also
        // keeps `value` at 109 or less, so a long run of digits cannot overflow it.
        if (value > 10) return std::nullopt;
    }
    return value;
}

bool is_decimal_type(std::string_view type) {
    type = trim(type);
    for (;;) {
        std::size_t prefix = 0;
        if (istarts_with(type, "nullable("))
            prefix = 9;
        else if (istarts_with(type, "lowcardinality("))
            prefix = 15;
        if (prefix == 0 || type.size() <= prefix || type.back() != ')') break;
        // Only a wrapper whose parentheses close: Nullable(Decimal(18, 4) is no wrapped decimal.
        const std::string_view inner = type.substr(prefix, type.size() - prefix - 1);
        int depth = 0;
        for (const char c : inner) {
            if (c == '(')
                ++depth;
            else if (c == ')' && --depth < 0)
                break;
        }
        // A surplus "(" leaves the depth positive and an early ")" leaves it at -1; both keep the
        // wrapper in place. The base word is then the wrapper's own name, which is not in the list
        // below, so the answer is false.
        if (depth != 0) break;
        type = trim(inner);
    }
    if (type.empty()) return false;
    const std::string_view word = base_type_word(type);
    // A quick way out for long words. The longest names in the list have 10 letters, so a longer
    // name added there must still fit this limit.
    if (word.size() > 15) return false;
    return one_of(word, {"dec", "money", "decimal", "numeric", "decimal32", "decimal64",
                         "smallmoney", "decimal128", "decimal256"});
}

bool is_status_column(std::string_view name, std::string_view type) {
    const bool named =
        lib::ascii_iequal(name, "state") || lib::ascii_iequal(name, "status") ||
        (name.size() >= 7 && lib::ascii_iequal(name.substr(name.size() - 7), "_status")) ||
        (name.size() >= 6 && lib::ascii_iequal(name.substr(name.size() - 6), "_state"));
    if (!named) return false;
    const std::string_view u = unwrap_type_wrappers(type);
    // With no type given, the column name alone decides.
    if (u.empty()) return true;
    const std::string_view word = base_type_word(u);
    if (word.size() > 15) return false;
    return one_of(
        word, {"text", "tinytext", "mediumtext", "longtext", "varchar", "nvarchar", "varchar2",
               "nvarchar2", "char", "nchar", "character", "bpchar", "citext", "string", "clob"});
}

StatusTone status_tone(std::string_view text) {
    std::string word(trim(text));
    for (char& c : word) {
        c = lib::ascii_lower(c);
        // Blanks and hyphens become underscores so that the lists need one spelling: "In
        // Progress", "in-progress" and "in_progress" all match the same entry. Entries must
        // therefore be lower case with underscores.
        if (c == ' ' || c == '-') c = '_';
    }
    static constexpr std::array<std::string_view, 11> success = {
        "ok",       "done",     "paid",      "active",    "success",  "enabled",
        "complete", "approved", "completed", "succeeded", "delivered"};
    static constexpr std::array<std::string_view, 11> danger = {
        "error",    "failed",   "failure",  "deleted",  "blocked",  "expired",
        "canceled", "rejected", "refunded", "disabled", "cancelled"};
    static constexpr std::array<std::string_view, 8> warning = {
        "draft", "queued", "review", "pending", "waiting", "on_hold", "processing", "in_progress"};
    for (const auto w : success)
        if (word == w) return StatusTone::Success;
    for (const auto w : danger)
        if (word == w) return StatusTone::Danger;
    for (const auto w : warning)
        if (word == w) return StatusTone::Warning;
    return StatusTone::Neutral;
}

// Accepts 0 and 1 and nothing else among numbers, so a 2 in a boolean column gives no answer and
// is not shown as true. Text may also be t, f, true or false in any letter case, with blanks
// around it.
std::optional<bool> cell_as_bool(const CellValue& value) {
    switch (value.kind()) {
        case CellKind::Int:
            if (value.as_int() == 0) return false;
            if (value.as_int() == 1) return true;
            return std::nullopt;
        case CellKind::UInt:
            if (value.as_uint() == 0) return false;
            if (value.as_uint() == 1) return true;
            return std::nullopt;
        case CellKind::Text: {
            const std::string_view t = trim(value.payload());
            if (t == "1" || lib::ascii_iequal(t, "t") || lib::ascii_iequal(t, "true")) return true;
            if (t == "0" || lib::ascii_iequal(t, "f") || lib::ascii_iequal(t, "false"))
                return false;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> format_decimal_text(std::string_view text, int scale) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Without a point `dot` is npos and `whole` takes the entire text. A second point lands in
    // `fraction` and is refused by the digit check, as is an exponent such as "1e5".
    const std::size_t dot = text.find('.');
    std::string_view whole = text.substr(0, dot);
    const std::string_view fraction =
        dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    for (const char c : whole)
        if (c < '0' || c > '9') return std::nullopt;
    for (const char c : fraction)
        if (c < '0' || c > '9') return std::nullopt;
    if (whole.empty() && fraction.empty()) return std::nullopt;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    std::string digits = whole.empty() ? std::string("0") : std::string(whole);
    // `scale` must not be negative, as the cast would turn it into a huge count.
    const auto wanted = static_cast<std::size_t>(scale);
    for (std::size_t i = 0; i < wanted; ++i) digits += i < fraction.size() ? fraction[i] : '0';
    // Rounds half away from zero on the decimal digits themselves, so numbers of any length stay
    // exact. "9.995" at scale 2 starts as "999"; the next digit is 5, the carry runs through all
    // three nines and puts a 1 in front, giving "1000" and so "10.00".
    if (fraction.size() > wanted && fraction[wanted] >= '5') {
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
                if (i == 0) digits.insert(digits.begin(), '1');
            } else {
                ++digits[i];
                break;
            }
        }
    }
    const std::string integer = digits.substr(0, digits.size() - wanted);
    std::string out;
    // The sign is decided after rounding, so that "-0.004" at scale 2 reads "0.00" and not
    // "-0.00".
    if (negative && digits.find_first_not_of('0') != std::string::npos) out += '-';
    out += integer;
    if (scale > 0) {
        out += '.';
        out += digits.substr(digits.size() - wanted);
    }
    return out;
}

std::optional<std::string> format_fixed_decimal(const CellValue& value, int scale) {
    switch (value.kind()) {
        case CellKind::Int: {
            char digits[24];
            return format_decimal_text({digits, put_integer_text(value.as_int(), digits)}, scale);
        }
        case CellKind::UInt: {
            char digits[24];
            return format_decimal_text({digits, put_integer_text(value.as_uint(), digits)}, scale);
        }
        // A float is rounded from its exact binary value, unlike text: 1.005 is stored slightly
        // below that and gives "1.00" at scale 2, where the text "1.005" gives "1.01".
        case CellKind::Float: {
            if (!std::isfinite(value.as_float())) return std::nullopt;
            // The largest double takes 309 digits, a sign and a point, which leaves 89 decimals
            // for any value. When the text does not fit, std::to_chars reports an error and the
            // caller gets nothing.
            char buffer[400];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, value.as_float(),
                                               std::chars_format::fixed, scale);
            if (written.ec != std::errc()) return std::nullopt;
            return std::string(buffer, written.ptr);
        }
        case CellKind::Text:
            return format_decimal_text(trim(value.payload()), scale);
        default:
            return std::nullopt;
    }
}

DateTimeHalves split_datetime(std::string_view text) {
    const std::size_t cut = text.find_first_of("T ");
    if (cut == std::string_view::npos) return {text, {}};
    const std::string_view rest = text.substr(cut + 1);
    DateTimeHalves halves{text.substr(0, cut), std::string(rest)};
    const std::size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return halves;
    std::size_t end = dot + 1;
    bool all_zero = true;
    while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') {
        if (rest[end] != '0') all_zero = false;
        ++end;
    }
    // A fraction goes only when it has digits and all are zero, and what follows it stays:
    // "2024-01-02T03:04:05.000Z" gives the time "03:04:05Z", while ".120" is kept whole.
    if (end > dot + 1 && all_zero) {
        halves.time = std::string(rest.substr(0, dot));
        halves.time += rest.substr(end);
    }
    return halves;
}

std::string datetime_one_line(std::string_view text) {
    auto halves = split_datetime(text);
    std::string out(halves.date);
    // An empty time adds no blank, so text ending right at the separator gets no trailing one.
    if (!halves.time.empty()) {
        out += ' ';
        out += halves.time;
    }
    return out;
}

namespace {

// The whitespace runs of `text` as single blanks, ends trimmed, up to `limit` characters.
std::string collapse_up_to(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    bool pending_blank = false;
    std::size_t chars = 0;
    std::size_t at = 0;
    while (at < text.size() && chars < limit) {
        const auto [cp, length] = decode(text, at);
        if (is_space(cp)) {
            // A blank is just noted here and written when another character follows. Whitespace at
            // the start is dropped because `out` is still empty, and at the end because nothing
            // comes after it.
            pending_blank = !out.empty();
        } else {
            if (pending_blank) {
                out += ' ';
                // The blank counts as a character and may be the last one allowed. For "a  b c"
                // and a preview of 3, the limit is 4 and the result "a b " is enough to show that
                // the text goes on, so the preview is "a b...". With "a b" and trailing blanks the
                // result has 3 characters and is not marked as cut.
                if (++chars == limit) break;
            }
            pending_blank = false;
            out.append(text.substr(at, length));
            ++chars;
        }
        at += length;
    }
    return out;
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
    return collapse_up_to(text, std::string_view::npos);
}

std::pair<std::string, bool> collapsed_preview(std::string_view text, std::size_t count) {
    // One character past the count tells whether the text was cut: a large value is read no
    // further than its preview needs.
    return truncate_chars(collapse_up_to(text, count + 1), count);
}

std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR LF pair becomes one blank, a lone CR or LF one as well. Other whitespace stays as
        // it is, runs and ends included, unlike collapse_whitespace.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += ' ';
            ++i;
        } else {
            out += text[i] == '\n' || text[i] == '\r' ? ' ' : text[i];
        }
    }
    return out;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) at += decode(text, at).second;
    return count;
}

// Cuts between code points, so a multi-byte character is not split. The dots come on top of
// `count`, and the flag tells whether anything was left out; text of exactly `count` characters
// comes back unmarked.
std::pair<std::string, bool> truncate_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    std::size_t seen = 0;
    while (at < text.size() && seen < count) {
        at += decode(text, at).second;
        ++seen;
    }
    if (at >= text.size()) return {std::string(text), false};
    std::string out(text.substr(0, at));
    out += "...";
    return {std::move(out), true};
}

std::string hex_preview(std::string_view bytes, std::optional<std::size_t> limit) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const std::size_t shown = limit ? std::min(*limit, bytes.size()) : bytes.size();
    std::string out = "0x";
    // Two bytes for "0x", two digits per byte shown, and three for the UTF-8 bytes of the ellipsis
    // that marks a cut.
    out.reserve(2 + shown * 2 + 3);
    for (std::size_t i = 0; i < shown; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 0x0f];
    }
    if (shown < bytes.size()) out += "\xE2\x80\xA6";
    return out;
}

// Writes 2 + 2 * size bytes, which the caller must have room for, and returns the end. hex_text
// sizes its string by the same formula. Empty input gives "0x".
char* put_hex_text(std::string_view bytes, char* at) {
    static constexpr char digits[] = "0123456789abcdef";
    *at++ = '0';
    *at++ = 'x';
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *at++ = digits[b >> 4];
        *at++ = digits[b & 0x0f];
    }
    return at;
}

std::string hex_text(std::string_view bytes) {
    std::string out(2 + bytes.size() * 2, '\0');
    put_hex_text(bytes, out.data());
    return out;
}

namespace {

// Below 2^53 a double's shortest fixed text is its shortest digits with the point placed: no
// other number of as few decimals lies within half a unit of it. Those digits come from
// Dragonbox and are written two at a time, in a fifth fewer instructions than the fixed
// std::to_chars, which reaches the same text. Larger values are whole numbers whose exact digits
// can be the shorter text; they stay with std::to_chars.
struct ShortestDigits {
    std::uint64_t significand = 0;  // no trailing zero behind the point
    // The value is significand * 10^exponent, without its sign.
    int exponent = 0;
    int count = 0;  // digits of the significand
};

// The shortest digits of a finite, nonzero `value` below 2^53.
ShortestDigits shortest_digits_below_2_53(double value) {
    // fmt's own shortest-digits routine: the library gives no public call for digits alone.
    const auto decimal = fmt::detail::dragonbox::to_decimal(std::fabs(value));
    ShortestDigits digits{decimal.significand, decimal.exponent};
    // Stops at the point: 250 * 10^-2 becomes 25 * 10^-1, but zeros of a whole number with
    // exponent 0 remain, as they belong to its text.
    while (digits.exponent < 0 && digits.significand % 10 == 0) {
        digits.significand /= 10;
        ++digits.exponent;
    }
    digits.count = decimal_digit_count(digits.significand);
    return digits;
}

char* put_shortest_fixed_below_2_53(double value, char* at) {
    // The sign bit is tested rather than `value < 0`, so negative zero gives "-0". The size
    // function counts its sign the same way.
    if (std::signbit(value)) *at++ = '-';
    if (value == 0) {
        *at++ = '0';
        return at;
    }
    const auto [significand, exponent, count] = shortest_digits_below_2_53(value);
    // Whole numbers need no point: 1500 may come as 15 with exponent 2, written as "15" and two
    // zeros.
    if (exponent >= 0) {
        put_digits_ending_at(at + count, significand, count);
        return std::fill_n(at + count, exponent, '0');
    }
    const int fraction = -exponent;
    const int whole = count - fraction;  // digits before the point
    if (whole > 0) {
        // Every digit at once, the whole ones then moved left to make room for the point: a
        // division by a power of ten not known in advance takes longer than the move.
        put_digits_ending_at(at + 1 + count, significand, count);
        // For 12.5 the digits 125 stand at positions 1 to 3; moving the first two down by one
        // frees position 2 for the point, and the 5 is already in place.
        std::memmove(at, at + 1, static_cast<std::size_t>(whole));
        at[whole] = '.';
        return at + 1 + count;
    }
    *at++ = '0';
    *at++ = '.';
    // With no whole digits, `whole` is zero or negative and tells how many zeros follow the point:
    // 0.00125 is 125 with exponent -5, so 3 - 5 = -2 gives two zeros, then 125.
    at = std::fill_n(at, -whole, '0');
    put_digits_ending_at(at + count, significand, count);
    return at + count;
}

// What put_shortest_fixed_below_2_53 writes, counted.
std::size_t shortest_fixed_size_below_2_53(double value) {
    const std::size_t sign = std::signbit(value) ? 1 : 0;
    if (value == 0) return sign + 1;
    const auto [significand, exponent, count] = shortest_digits_below_2_53(value);
    const int whole = count + exponent;  // digits before the point
    // The three cases mirror the three layouts above: 1500 is 2 + 2 = 4 characters, 12.5 is 3 + 1
    // = 4, and 0.00125 is 2 + 2 + 3 = 7.
    const int size = exponent >= 0 ? whole : whole > 0 ? count + 1 : 2 - whole + count;
    return sign + static_cast<std::size_t>(size);
}

constexpr std::string_view kNaN = "NaN";
constexpr std::string_view kInfinity = "inf";
constexpr std::string_view kMinusInfinity = "-inf";

}  // namespace

// Writes fixed notation, never an exponent, and needs kFloatTextRoom bytes at `at`, which is also
// the limit handed to std::to_chars. NaN and infinities must be sorted out first, because the
// digit routine takes finite values alone.
char* put_float_text(double value, char* at) {
    const auto put = [at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        return at + text.size();
    };
    if (std::isnan(value)) return put(kNaN);
    if (std::isinf(value)) return put(value < 0 ? kMinusInfinity : kInfinity);
    if (std::fabs(value) < 0x1p53) return put_shortest_fixed_below_2_53(value, at);
    return std::to_chars(at, at + kFloatTextRoom, value, std::chars_format::fixed).ptr;
}

std::size_t float_text_size(double value) {
    if (std::isnan(value)) return kNaN.size();
    if (std::isinf(value)) return value < 0 ? kMinusInfinity.size() : kInfinity.size();
    if (std::fabs(value) < 0x1p53) return shortest_fixed_size_below_2_53(value);
    char buffer[kFloatTextRoom];
    return static_cast<std::size_t>(put_float_text(value, buffer) - buffer);
}

// An upper bound read from the exponent bits, without producing digits, for callers that reserve
// room. For 0.001 the exponent is -10: 2 for "0.", 3 + 1 for the zeros and 17 digits make 23,
// where the text itself takes 5.
std::size_t float_text_size_bound(double value) noexcept {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    // Zero, subnormals, infinities, NaN, and the whole numbers from 2^53 on.
    if (biased == 0 || biased >= 1023 + 53) return kFloatTextRoom;
    const std::size_t sign = bits >> 63;
    const int exponent = biased - 1023;  // 2^exponent <= |value| < 2^(exponent + 1)
    // At most 17 significant digits: at most 16 whole ones, or 17 digits and a point.
    if (exponent >= 0) return sign + 18;
    // "0.", fewer zeros than -exponent * log10(2) + 1 (the factor read a little low), 17 digits.
    return sign + 2 + ((static_cast<std::size_t>(-exponent) * 1233) >> 12) + 1 + 17;
}

std::string float_text(double value) {
    char buffer[kFloatTextRoom];
    return std::string(buffer, put_float_text(value, buffer));
}

// Returns the number of bytes written. Kinds other than the three numeric ones write nothing and
// return 0. A float may need kFloatTextRoom bytes.
std::size_t put_number_text(const CellValue& value, char* at) noexcept {
    switch (value.kind()) {
        case CellKind::Int:
            return static_cast<std::size_t>(put_integer_text(value.as_int(), at) - at);
        case CellKind::UInt:
            return static_cast<std::size_t>(put_integer_text(value.as_uint(), at) - at);
        case CellKind::Float:
            return static_cast<std::size_t>(put_float_text(value.as_float(), at) - at);
        default:
            return 0;
    }
}

// Numbers and the byte count are built in `room_`, while text is passed on from the cell's payload
// unformatted. append_value_text and value_text use the view within one expression, while both the
// cell and this object are alive.
ValueText::ValueText(const CellValue& value) noexcept {
    const auto written = [this](const char* end) {
        return std::string_view(room_, static_cast<std::size_t>(end - room_));
    };
    switch (value.kind()) {
        case CellKind::Null:
            text_ = "NULL";
            return;
        case CellKind::Int:
        case CellKind::UInt:
        case CellKind::Float:
            text_ = {room_, put_number_text(value, room_)};
            return;
        case CellKind::Bytes: {
            // Shows the size in place of the content, so three bytes read "<BLOB 3 bytes>". The
            // text takes at most 6 + 20 + 7 = 33 characters of `room_`.
            constexpr std::string_view head = "<BLOB ";
            constexpr std::string_view tail = " bytes>";
            char* at = std::copy(head.begin(), head.end(), room_);
            at = put_integer_text(static_cast<std::uint64_t>(value.payload().size()), at);
            text_ = written(std::copy(tail.begin(), tail.end(), at));
            return;
        }
        default:
            text_ = value.payload();
    }
}

void append_value_text(const CellValue& value, std::string& out) {
    out += ValueText(value).view();
}

std::string value_text(const CellValue& value) {
    return std::string(ValueText(value).view());
}

std::string short_type_name(std::string_view type) {
    for (;;) {
        type = trim(type);
        if (type.size() < 9) break;
        std::size_t prefix = 0;
        // Matches the wrapper names in this exact letter case, unlike unwrap_type_wrappers.
        if (type.starts_with("Nullable("))
            prefix = 9;
        else if (type.starts_with("LowCardinality("))
            prefix = 15;
        if (prefix == 0) break;
        const bool closes = type.size() > prefix && type.back() == ')';
        type.remove_prefix(prefix);
        if (closes) type.remove_suffix(1);
    }
    if (type.empty()) return {};
    struct Short {
        std::string_view prefix;
        std::string_view name;
    };
    // Tried before the cut at the first blank or bracket, which would turn "double precision" into
    // "double" and drop the time zone from "timestamp with time zone". As these are prefixes,
    // "character varying(255)" gives "VARCHAR". Other types keep their own spelling:
    // "numeric(10,2)" gives "numeric".
    static constexpr Short shorts[] = {{"character varying", "VARCHAR"},
                                       {"bit varying", "VARBIT"},
                                       {"double precision", "DOUBLE"},
                                       {"timestamp with time zone", "TIMESTAMPTZ"},
                                       {"time with time zone", "TIMETZ"}};
    for (const auto& s : shorts)
        if (istarts_with(type, s.prefix)) return std::string(s.name);
    const std::size_t end = type.find_first_of(" (");
    return std::string(type.substr(0, end));
}

}  // namespace velmo::transfer::display
