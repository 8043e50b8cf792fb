/*
 * Turns one decoded DuckDB value into a grid cell, a JSON value or DuckDB's own text. Each of the
 * three conversions visits the value's variant and hands numbers, dates, times and intervals to
 * shared text helpers, so a decimal or a date reads the same in all of them. The date and time
 * writers fill a caller's buffer and return where they stopped; the string functions wrap them
 * with a local buffer. Nested values recurse: a cell falls back to the engine text for lists,
 * structs and maps, while JSON builds arrays and objects. No state is kept between calls.
 */
#include "db/duckdb/engine_value.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace velmo::db::duckdb {

using driver::CellValue;

namespace {

// DuckDB stores infinite dates and timestamps as these sentinels in every unit.
constexpr std::int64_t kTimestampInfinity = std::numeric_limits<std::int64_t>::max();
// The negative infinities are the negated maximum, one above the type's minimum, so the minimum
// itself is formatted as an ordinary count.
constexpr std::int32_t kDateInfinity = std::numeric_limits<std::int32_t>::max();

// Merges a set of lambdas into one overload set, so std::visit picks the lambda whose parameter
// matches the alternative held. A generic lambda in the set takes only what no exact one matches.
template <typename... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The two digits of `value`, which is below 100.
char* write_two(char* out, unsigned value) {
    *out++ = static_cast<char>('0' + value / 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// Decimal digits of `value`, at least `width` of them.
template <typename U>
char* write_digits(char* out, U value, std::size_t width) {
    // The largest unsigned 128-bit value has 39 digits, so 40 places hold every type used here as
    // long as `width` stays within 40 too.
    char digits[40];
    std::size_t count = 0;
    // Digits come out lowest first and are copied back in reverse. The test stands at the end so
    // that zero still yields one digit.
    do {
        digits[count++] = static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    } while (value != 0);
    while (count < width) digits[count++] = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// HH:MM:SS with the fraction's significant digits, of a count of 10^-digits seconds; hours are
// not wrapped.
char* write_time_unsigned(char* out, std::uint64_t count, std::size_t digits = 6) {
    // Only 6 and 9 make sense for `digits`: any value but 9 counts in microseconds. For
    // 3'661'500'000 microseconds the seconds are 3661, which gives 01:01:01, and the fraction
    // 500000 ends up as .5.
    const std::uint64_t per_second = digits == 9 ? 1'000'000'000ULL : 1'000'000ULL;
    const std::uint64_t seconds = count / per_second;
    out = write_digits(out, seconds / 3600, 2);
    *out++ = ':';
    out = write_two(out, static_cast<unsigned>((seconds / 60) % 60));
    *out++ = ':';
    out = write_two(out, static_cast<unsigned>(seconds % 60));
    std::uint64_t fraction = count % per_second;
    if (fraction != 0) {
        std::size_t width = digits;
        // Each trailing zero dropped also narrows the width, which keeps the leading zeros right:
        // 50000 of 6 digits becomes 5 with width 2, written .05. The loop ends because the
        // fraction is not zero here.
        while (fraction % 10 == 0) {
            fraction /= 10;
            --width;
        }
        *out++ = '.';
        out = write_digits(out, fraction, width);
    }
    return out;
}

std::string time_text_unsigned(std::uint64_t micros) {
    char text[kDateTimeTextRoom];
    // The writers add no terminating null, so the string is built from the start and end pointers
    // rather than from `text` alone.
    return {text, write_time_unsigned(text, micros)};
}

// A date's text from its civil year, month and day; years of other than four digits in full.
template <typename I>
char* write_year_month_day(char* out, I year, unsigned month, unsigned day) {
    using U = std::conditional_t<sizeof(I) == 16, unsigned __int128, std::uint64_t>;
    // Years 0 to 9999 split into two pairs, 1970 into 19 and 70. Others take the loop below: 12345
    // stays five digits and -5 becomes -0005.
    if (year >= 0 && year < 10000) {
        // Most years: four digits without a loop.
        const auto digits = static_cast<unsigned>(year);
        out = write_two(out, digits / 100);
        out = write_two(out, digits % 100);
    } else {
        if (year < 0) *out++ = '-';
        // The sign is removed in unsigned arithmetic, where negating even the lowest value of the
        // type is defined.
        out = write_digits(out, year < 0 ? U(0) - static_cast<U>(year) : static_cast<U>(year), 4);
    }
    *out++ = '-';
    out = write_two(out, month);
    *out++ = '-';
    return write_two(out, day);
}

// Days to civil date (H. Hinnant's algorithm); in 64 bits for every date a timestamp can hold,
// in 128 for the far ends of the range so they cannot overflow.
template <typename I>
char* write_civil_date(char* out, I days) {
    // Moves day zero from 1970-01-01 to 0000-03-01. With years starting in March the leap day
    // falls at the end of a year, so the month formulas need no leap-year case.
    const I z = days + 719468;
    // Rounds down to the 400-year era of 146097 days, where plain division would round toward
    // zero: z = -1 gives era -1 and day 146096 of it, keeping `doe` from 0 to 146096.
    const I era = (z >= 0 ? z : z - 146096) / 146097;
    const I doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. For 1970-01-01 `doe` is 135080, the year of
    // the era 369 and the day of the year 306, counted from 1 March.
    const I yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const I doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const I mp = (5 * doy + 2) / 153;
    const I day = doy - (153 * mp + 2) / 5 + 1;
    // `mp` counts months from March as 0, so 10 is January, and January and February belong to the
    // next calendar year. For 1970-01-01 that gives 369 + 4 * 400 + 1.
    const I month = mp < 10 ? mp + 3 : mp - 9;
    const I year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return write_year_month_day(out, year, static_cast<unsigned>(month),
                                static_cast<unsigned>(day));
}

// Days from 1970-01-01 to civil date in unsigned 32-bit steps whose divisions are mostly
// multiplications and shifts (C. Neri and L. Schneider, "Euclidean affine functions and their
// application to calendar algorithms", 2022): a third of the instructions of the signed 64-bit
// steps, for the days from `kFastFirst` to `kFastLast` (years -32800 to about 2.9 million).
constexpr std::uint32_t kFastEras = 82;  // 400-year eras moved so every day counts from zero
// 146097 is the number of days in 400 years, so shifting by whole eras leaves month and day
// untouched, and 400 * `kFastEras` years are taken off again at the end.
constexpr std::int64_t kFastShift = 719468 + 146097 * std::int64_t{kFastEras};
constexpr std::int64_t kFastFirst = -kFastShift;
// 4 * n + 3 below must fit 32 bits.
constexpr std::int64_t kFastLast = (std::int64_t{1} << 30) - 1 - kFastShift;

// `days` must lie from `kFastFirst` to `kFastLast`; outside them the 32-bit steps wrap and give a
// wrong date. `write_date` checks this before calling.
char* write_civil_date_fast(char* out, std::int64_t days) {
    const auto n = static_cast<std::uint32_t>(days + kFastShift);
    // Scaling by 4 and adding 3 lets a single division account for the leap days of the centuries.
    // Day 0 gives n = 12699422, then century 347 and day 25508 within it.
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t of_century = n1 % 146097 / 4;
    // Multiplying by 2939745, about 2^32 / 1461, stands in for a division by the 1461 days of four
    // years: the upper half is the year of the century and the lower half carries the day of the
    // year. Day 25508 gives year 69 and day 306.
    const std::uint64_t p2 = std::uint64_t{2939745} * (4 * of_century + 3);
    const auto year_of_century = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t day_of_year = static_cast<std::uint32_t>(p2) / 2939745 / 4;
    // One linear step yields both month and day, the month in the upper 16 bits. Day 306 gives
    // 853059, which is 13 * 65536 + 1091: month 13, written as January, and day 1.
    const std::uint32_t n3 = 2141 * day_of_year + 197913;
    const std::uint32_t month = n3 >> 16;
    const std::uint32_t day = (n3 & 0xffff) / 2141 + 1;
    // The computed year starts in March: January and February are of the next one.
    const bool next_year = day_of_year >= 306;
    const std::int64_t year = std::int64_t{100} * century + year_of_century -
                              400 * std::int64_t{kFastEras} + (next_year ? 1 : 0);
    return write_year_month_day(out, year, next_year ? month - 12 : month, day);
}

// Picks the cheapest arithmetic that cannot overflow for `days`. It knows nothing of the infinity
// sentinels, so callers that can receive one must test for it first.
char* write_date(char* out, std::int64_t days) {
    if (days >= kFastFirst && days <= kFastLast) return write_civil_date_fast(out, days);
    // Near the ends of the 64-bit range adding the epoch shift could overflow, so days beyond 2^60
    // either way go through 128 bits.
    constexpr std::int64_t kSafe = std::int64_t{1} << 60;
    if (days > -kSafe && days < kSafe) return write_civil_date<std::int64_t>(out, days);
    return write_civil_date<__int128>(out, days);
}

// Subtracting from zero after the cast is defined for the lowest int64 as well, whose magnitude
// has no signed counterpart.
std::uint64_t magnitude(std::int64_t value) {
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

// The plural goes by magnitude: 1 and -1 keep the singular, so -1 gives "-1 day" and -2 gives "-2
// days".
std::string counted(std::int64_t number, std::string_view unit) {
    std::string text = fmt::format("{} {}", number, unit);
    if (number != 1 && number != -1) text += 's';
    return text;
}

// An empty result means the count is finite; callers test for that before formatting.
std::string_view infinity_text(std::int64_t count) {
    if (count == kTimestampInfinity) return "infinity";
    if (count == -kTimestampInfinity) return "-infinity";
    return {};
}

std::string date_value_text(std::int32_t days) {
    char text[kDateTimeTextRoom];
    return {text, write_date_value(text, days)};
}

// JSON has no token for NaN or the infinities and the library would dump them as null, so they
// become strings and stay distinct from a real NULL.
nlohmann::ordered_json float_json(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return value;
}

// Writes each byte as two lowercase digits after a single leading \x, so bytes 00 ff give \x00ff.
// `blob_text` uses another form, which escapes byte by byte.
std::string hex_text(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text = "\\x";
    text.reserve(2 + bytes.size() * 2);
    for (unsigned char byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

std::int64_t time_micros(TimeUnit unit, std::int64_t count) {
    switch (unit) {
        case TimeUnit::Second:
            return count * 1'000'000;
        case TimeUnit::Milli:
            return count * 1'000;
        case TimeUnit::Micro:
            return count;
        case TimeUnit::Nano:
            // Integer division drops the last three digits: 1'999 nanoseconds become 1
            // microsecond.
            return count / 1'000;
    }
    // Reached only when `unit` holds none of the four enumerators; the count then passes through
    // unchanged.
    return count;
}

// A time of day in its own unit: nanoseconds are not cut to microseconds.
std::string time_value_text(TimeUnit unit, std::int64_t count) {
    if (unit != TimeUnit::Nano) return time_text(time_micros(unit, count));
    char text[kDateTimeTextRoom];
    if (count < 0) {
        text[0] = '-';
        // The time is written after the sign, while the string starts at `text`, so the minus is
        // part of it.
        return {text, write_time_unsigned(text + 1, magnitude(count), 9)};
    }
    return {text, write_time_unsigned(text, static_cast<std::uint64_t>(count), 9)};
}

std::string compact_json(const nlohmann::ordered_json& json) {
    // No indent keeps the text on one line, and non-ASCII characters are not escaped. The replace
    // handler puts a replacement character for invalid UTF-8, where the default handler would
    // throw.
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::string int128_text(__int128 value) {
    if (value == 0) return "0";
    const bool negative = value < 0;
    // Negated as unsigned, so the lowest 128-bit value converts without overflow.
    unsigned __int128 rest = negative ? 0 - static_cast<unsigned __int128>(value)
                                      : static_cast<unsigned __int128>(value);
    std::string text = uint128_text(rest);
    return negative ? "-" + text : text;
}

std::string uint128_text(unsigned __int128 value) {
    // The loop below writes nothing for zero, so it needs its own answer.
    if (value == 0) return "0";
    std::string digits;
    while (value != 0) {
        digits += static_cast<char>('0' + static_cast<int>(value % 10));
        value /= 10;
    }
    return {digits.rbegin(), digits.rend()};
}

std::string decimal_text(__int128 unscaled, std::uint8_t scale) {
    const bool negative = unscaled < 0;
    const unsigned __int128 magnitude_value = negative
                                                  ? 0 - static_cast<unsigned __int128>(unscaled)
                                                  : static_cast<unsigned __int128>(unscaled);
    std::string digits = uint128_text(magnitude_value);
    if (scale > 0) {
        // Pads until at least one digit stands before the point. Unscaled 5 with scale 3 becomes
        // 0005 and then 0.005; 123 with scale 3 has as many digits as the scale and still needs
        // one zero, giving 0.123.
        if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, 1, '.');
    }
    return negative ? "-" + digits : digits;
}

// Takes any 64-bit day count as a plain date; the infinities of a 32-bit DuckDB date are named
// only by `write_date_value`.
std::string date_text(std::int64_t days) {
    char text[kDateTimeTextRoom];
    return {text, write_date(text, days)};
}

// `out` needs `kDateTimeTextRoom` bytes. The result is not null-terminated, so the returned length
// is the only mark of its end.
std::size_t write_date_value(char* out, std::int32_t days) {
    std::string_view named;
    if (days == kDateInfinity) named = "infinity";
    if (days == -kDateInfinity) named = "-infinity";
    if (!named.empty()) {
        std::memcpy(out, named.data(), named.size());
        return named.size();
    }
    return static_cast<std::size_t>(write_date(out, days) - out);
}

std::string time_text(std::int64_t micros) {
    if (micros < 0) return "-" + time_text_unsigned(magnitude(micros));
    return time_text_unsigned(static_cast<std::uint64_t>(micros));
}

std::string timestamp_text(std::int64_t micros, bool with_zone) {
    return timestamp_text(TimeUnit::Micro, micros, with_zone);
}

std::string timestamp_text(TimeUnit unit, std::int64_t count, bool with_zone) {
    char text[kDateTimeTextRoom];
    return {text, write_timestamp(text, unit, count, with_zone)};
}

std::size_t write_timestamp(char* out, TimeUnit unit, std::int64_t count, bool with_zone) {
    // Must come before the split into days, which would turn a sentinel into a far but ordinary
    // date. An infinity is returned without the zone suffix.
    if (const std::string_view infinite = infinity_text(count); !infinite.empty()) {
        std::memcpy(out, infinite.data(), infinite.size());
        return infinite.size();
    }
    // The count is divided by the days' length in its own unit. Only the remainder, less than one
    // day, is later scaled to microseconds, and that product stays below 86'400'000'000.
    std::int64_t per_day = 86'400'000'000LL;
    std::uint64_t micros_per_unit = 1;
    std::int64_t value = count;
    switch (unit) {
        case TimeUnit::Second:
            per_day = 86'400;
            micros_per_unit = 1'000'000;
            break;
        case TimeUnit::Milli:
            per_day = 86'400'000;
            micros_per_unit = 1'000;
            break;
        case TimeUnit::Micro:
            break;
        case TimeUnit::Nano:
            per_day = 86'400'000'000'000LL;
            break;
    }
    std::int64_t day = value / per_day;
    std::int64_t rest = value % per_day;
    // Division rounds toward zero, so a moment before 1970 needs the day lowered. One microsecond
    // before the epoch has day 0 and rest -1, which become day -1 and 86'399'999'999: 1969-12-31
    // 23:59:59.999999.
    if (rest < 0) {
        --day;
        rest += per_day;
    }
    char* at = write_date(out, day);
    *at++ = ' ';
    // Nanoseconds are written as they are: through microseconds they would be cut.
    at = unit == TimeUnit::Nano
             ? write_time_unsigned(at, static_cast<std::uint64_t>(rest), 9)
             : write_time_unsigned(at, static_cast<std::uint64_t>(rest) * micros_per_unit);
    // The count is in UTC, so the offset is the constant +00 and no conversion takes place.
    if (with_zone) {
        *at++ = '+';
        *at++ = '0';
        *at++ = '0';
    }
    return static_cast<std::size_t>(at - out);
}

// Joins the parts that are not zero with spaces: 14 months, 3 days and 1'500'000'000 nanoseconds
// give "1 year 2 months 3 days 00:00:01.5". Hours are not carried into days, so 36 hours read
// 36:00:00.
std::string interval_text(std::int32_t months, std::int32_t days, std::int64_t nanos) {
    // Without this an empty interval would leave no parts and return an empty string.
    if (months == 0 && days == 0 && nanos == 0) return "00:00:00";
    std::vector<std::string> parts;
    const std::int32_t years = months / 12;
    if (months <= -12 || months >= 12) parts.push_back(counted(years, "year"));
    // Division toward zero gives the remainder the sign of the years: -14 months read "-1 year -2
    // months".
    if (const std::int32_t rest = months - years * 12; rest != 0)
        parts.push_back(counted(rest, "month"));
    if (days != 0) parts.push_back(counted(days, "day"));
    if (nanos != 0) {
        // Nanoseconds are cut to microseconds. From -999 to -1 nothing would remain, so those are
        // written as 00:00:00 rather than with a minus before a zero time.
        if (nanos < -999)
            parts.push_back("-" + time_text_unsigned(magnitude(nanos) / 1'000));
        else
            parts.push_back(
                time_text_unsigned(static_cast<std::uint64_t>(nanos < 0 ? 0 : nanos) / 1'000));
    }
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ' ';
        text += part;
    }
    return text;
}

// `with_zone` decides the suffix of a timestamp at this level or in a union; inside lists, structs
// and maps each timestamp's own flag counts. The generic lambda at the end takes those three, and
// would also take an alternative newly added to the variant without a compile error.
CellValue value_to_cell(const EngineValue& value, bool with_zone) {
    return std::visit(
        Overloaded{
            [](const NullValue&) { return CellValue::null(); },
            [](const BoolValue& v) { return CellValue::from_text(v.value ? "true" : "false"); },
            [](const IntValue& v) { return CellValue::from_int(v.value); },
            [](const UIntValue& v) { return CellValue::from_uint(v.value); },
            [](const HugeIntValue& v) {
                // A 128-bit integer that fits int64 becomes an integer cell; a larger one, such as
                // 9'223'372'036'854'775'808, keeps all its digits as text.
                if (v.value >= std::numeric_limits<std::int64_t>::min() &&
                    v.value <= std::numeric_limits<std::int64_t>::max())
                    return CellValue::from_int(static_cast<std::int64_t>(v.value));
                return CellValue::from_text(int128_text(v.value));
            },
            [](const UHugeIntValue& v) {
                if ((v.value >> 64) == 0)
                    return CellValue::from_uint(static_cast<std::uint64_t>(v.value));
                return CellValue::from_text(uint128_text(v.value));
            },
            [](const FloatValue& v) {
                // Through the float's shortest text, so 0.1f shows as 0.1.
                const std::string text = fmt::format("{}", v.value);
                char* end = nullptr;
                // Widening 0.1f directly would give 0.10000000149011612; parsing its shortest text
                // gives the double nearest to 0.1. The direct cast remains for a text strtod
                // cannot read at all.
                const double parsed = std::strtod(text.c_str(), &end);
                if (end == text.c_str()) return CellValue::from_float(static_cast<double>(v.value));
                return CellValue::from_float(parsed);
            },
            [](const DoubleValue& v) { return CellValue::from_float(v.value); },
            [](const DecimalValue& v) {
                return CellValue::from_text(decimal_text(v.unscaled, v.scale));
            },
            [with_zone](const TimestampValue& v) {
                return CellValue::from_date_time(timestamp_text(v.unit, v.count, with_zone));
            },
            [](const TextValue& v) { return CellValue::from_text(v.text); },
            [](const BlobValue& v) { return CellValue::from_bytes(std::string_view(v.bytes)); },
            [](const DateValue& v) { return CellValue::from_date_time(date_value_text(v.days)); },
            [](const TimeValue& v) {
                return CellValue::from_date_time(time_value_text(v.unit, v.count));
            },
            [](const IntervalValue& v) {
                return CellValue::from_text(interval_text(v.months, v.days, v.nanos));
            },
            // A member keeps its own kind, so a write picks the same member again.
            [with_zone](const UnionValue& v) {
                // A union shows as its member, unwrapped by recursion; an empty `member` counts as
                // NULL.
                return v.member.empty() ? CellValue::null() : value_to_cell(v.member[0], with_zone);
            },
            [&value](const auto&) { return CellValue::from_text(engine_text(value)); },
        },
        value.value);
}

std::string blob_text(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped because it starts an escape, so a literal one cannot be
        // mistaken for it. Bytes 41 00 27 give A\x00\x27.
        if (byte >= 0x20 && byte <= 0x7e && c != '\\' && c != '\'') {
            text += c;
            continue;
        }
        text += "\\x";
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0f];
    }
    return text;
}

namespace {

// Inside a nested value's text every text-like element is quoted, a quote and a backslash
// escaped by a backslash.
void append_quoted(std::string_view text, std::string& out) {
    out += '\'';
    for (const char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    out += '\'';
}

// Appends to one shared string through the whole recursion. `nested` turns on quoting, which tells
// the text 'NULL' from a NULL element and keeps a comma within a text from reading as a separator.
// A blob inside a nested value is escaped twice: the backslash of its \x00 is doubled by the
// quoting.
void append_engine_text(const EngineValue& value, std::string& out, bool nested) {
    const auto quoted = [&](std::string_view text) {
        if (nested) return append_quoted(text, out);
        out += text;
    };
    std::visit(
        Overloaded{
            [&](const NullValue&) { out += "NULL"; },
            [&](const BoolValue& v) { out += v.value ? "true" : "false"; },
            [&](const IntValue& v) { out += std::to_string(v.value); },
            [&](const UIntValue& v) { out += std::to_string(v.value); },
            [&](const HugeIntValue& v) { out += int128_text(v.value); },
            [&](const UHugeIntValue& v) { out += uint128_text(v.value); },
            [&](const FloatValue& v) { out += fmt::format("{}", v.value); },
            [&](const DoubleValue& v) { out += fmt::format("{}", v.value); },
            [&](const DecimalValue& v) { out += decimal_text(v.unscaled, v.scale); },
            [&](const TimestampValue& v) { quoted(timestamp_text(v.unit, v.count, v.with_zone)); },
            [&](const TextValue& v) { quoted(v.text); },
            [&](const BlobValue& v) { quoted(blob_text(v.bytes)); },
            [&](const DateValue& v) { quoted(date_value_text(v.days)); },
            [&](const TimeValue& v) { quoted(time_value_text(v.unit, v.count)); },
            [&](const IntervalValue& v) { quoted(interval_text(v.months, v.days, v.nanos)); },
            [&](const ListValue& v) {
                out += '[';
                for (std::size_t i = 0; i < v.items.size(); ++i) {
                    if (i) out += ", ";
                    append_engine_text(v.items[i], out, true);
                }
                out += ']';
            },
            [&](const StructValue& v) {
                out += '{';
                for (std::size_t i = 0; i < v.fields.size(); ++i) {
                    if (i) out += ", ";
                    // Field names are quoted at every level, giving {'a': 1}.
                    append_quoted(v.fields[i].name, out);
                    out += ": ";
                    append_engine_text(v.fields[i].value, out, true);
                }
                out += '}';
            },
            [&](const MapValue& v) {
                out += '{';
                for (std::size_t i = 0; i < v.entries.size(); ++i) {
                    if (i) out += ", ";
                    // Keys go through the same recursion as values, so only text-like ones are
                    // quoted: {1='x'} but {'a'=1}.
                    append_engine_text(v.entries[i].key, out, true);
                    out += '=';
                    append_engine_text(v.entries[i].value, out, true);
                }
                out += '}';
            },
            [&](const UnionValue& v) {
                if (v.member.empty()) {
                    out += "NULL";
                } else {
                    // A union adds no brackets of its own, so the member inherits `nested` and a
                    // text in a top-level union stays unquoted.
                    append_engine_text(v.member[0], out, nested);
                }
            },
        },
        value.value);
}

}  // namespace

std::string engine_text(const EngineValue& value) {
    std::string out;
    append_engine_text(value, out, false);
    return out;
}

// The lambdas spell out their return type because std::visit needs the same one from all of them.
// There is no generic lambda here, so a new variant alternative fails to compile until it is
// handled.
nlohmann::ordered_json value_to_json(const EngineValue& value) {
    return std::visit(
        Overloaded{
            [](const NullValue&) -> nlohmann::ordered_json { return nullptr; },
            [](const BoolValue& v) -> nlohmann::ordered_json { return v.value; },
            [](const IntValue& v) -> nlohmann::ordered_json { return v.value; },
            [](const UIntValue& v) -> nlohmann::ordered_json { return v.value; },
            [](const HugeIntValue& v) -> nlohmann::ordered_json {
                if (v.value >= std::numeric_limits<std::int64_t>::min() &&
                    v.value <= std::numeric_limits<std::int64_t>::max())
                    return static_cast<std::int64_t>(v.value);
                // Beyond 64 bits the JSON library has no integer type, so the digits go out as a
                // string.
                return int128_text(v.value);
            },
            [](const UHugeIntValue& v) -> nlohmann::ordered_json {
                if ((v.value >> 64) == 0) return static_cast<std::uint64_t>(v.value);
                return uint128_text(v.value);
            },
            [](const FloatValue& v) { return float_json(static_cast<double>(v.value)); },
            [](const DoubleValue& v) { return float_json(v.value); },
            [](const DecimalValue& v) -> nlohmann::ordered_json {
                // A string keeps every digit, where a JSON number would pass through a double.
                return decimal_text(v.unscaled, v.scale);
            },
            [](const TimestampValue& v) -> nlohmann::ordered_json {
                return timestamp_text(v.unit, v.count, false);
            },
            [](const TextValue& v) -> nlohmann::ordered_json { return v.text; },
            [](const BlobValue& v) -> nlohmann::ordered_json { return hex_text(v.bytes); },
            [](const DateValue& v) -> nlohmann::ordered_json { return date_value_text(v.days); },
            [](const TimeValue& v) -> nlohmann::ordered_json {
                return time_text(time_micros(v.unit, v.count));
            },
            [](const IntervalValue& v) -> nlohmann::ordered_json {
                return interval_text(v.months, v.days, v.nanos);
            },
            [](const ListValue& v) -> nlohmann::ordered_json {
                nlohmann::ordered_json array = nlohmann::ordered_json::array();
                for (const EngineValue& item : v.items) array.push_back(value_to_json(item));
                return array;
            },
            [](const StructValue& v) -> nlohmann::ordered_json {
                nlohmann::ordered_json object = nlohmann::ordered_json::object();
                // Fields keep the order in which they were inserted. A repeated name keeps its
                // first position and takes the last value.
                for (const auto& [name, field] : v.fields) object[name] = value_to_json(field);
                return object;
            },
            [](const MapValue& v) -> nlohmann::ordered_json {
                nlohmann::ordered_json object = nlohmann::ordered_json::object();
                for (const auto& [key, item] : v.entries)
                    object[map_key_text(key)] = value_to_json(item);
                return object;
            },
            [](const UnionValue& v) -> nlohmann::ordered_json {
                return v.member.empty() ? nlohmann::ordered_json(nullptr)
                                        : value_to_json(v.member.front());
            },
        },
        value.value);
}

// JSON object names must be strings. A key whose JSON is a string is used without quotes; others
// take their compact JSON, so 1 becomes 1, NULL becomes null and a list becomes [1,2]. Keys with
// equal text share one member in `value_to_json`, where the later value wins.
std::string map_key_text(const EngineValue& key) {
    const nlohmann::ordered_json json = value_to_json(key);
    if (json.is_string()) return json.get<std::string>();
    return compact_json(json);
}

}  // namespace velmo::db::duckdb
