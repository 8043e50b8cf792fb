/*
 * Writes numbers, dates, UUIDs and addresses as the text their cells show, without allocating.
 * `DateText` and `WideText` return views into their own buffers, which the next call on the same
 * object may overwrite, so a caller must copy the text first. The date functions meet in
 * `date_digits`, which keeps the last day's text and converts again when the day changes. The
 * digit helpers write at `out` and return the place after what they wrote.
 */
#include "db/clickhouse/native_values.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "lib/calendar.h"

namespace velmo::db::clickhouse::native {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// `value` must be below 100, or the first character is no longer a digit.
char* two_digits(char* out, unsigned value) {
    out[0] = static_cast<char>('0' + value / 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out + 2;
}

// Writes at least four digits, with the sign ahead of the padding: 987 gives 0987 and -5 gives
// -0005. The digits come out lowest first, so they are gathered and then copied backwards.
char* year_digits(char* out, std::int64_t year) {
    if (year < 0) {
        *out++ = '-';
        year = -year;
    }
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + year % 10);
        year /= 10;
    } while (year > 0);
    for (int pad = count; pad < 4; ++pad) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

char* civil_date_digits(char* out, std::int64_t days) {
    const lib::CivilDate date = lib::civil_from_days(days);
    out = year_digits(out, date.year);
    *out++ = '-';
    out = two_digits(out, date.month);
    *out++ = '-';
    return two_digits(out, date.day);
}

// Fills the buffer from its end, so the text starts somewhere inside it and not at `buffer`. The
// largest value has 39 digits, so with a sign `size` must be at least 40. The loop runs once even
// for 0, which gives "0".
std::string_view unsigned_text(unsigned __int128 value, bool negative, char* buffer,
                               std::size_t size) {
    char* end = buffer + size;
    char* at = end;
    do {
        *--at = static_cast<char>('0' + static_cast<unsigned>(value % 10));
        value /= 10;
    } while (value != 0);
    if (negative) *--at = '-';
    return {at, static_cast<std::size_t>(end - at)};
}

}  // namespace

char* DateText::date_digits(char* out, std::int64_t days) {
    if (days != cached_day_) {
        // The length is kept with the text because years do not all take the same number of
        // characters.
        cached_size_ =
            static_cast<std::size_t>(civil_date_digits(cached_date_, days) - cached_date_);
        cached_day_ = days;
    }
    std::memcpy(out, cached_date_, cached_size_);
    return out + cached_size_;
}

char* DateText::date_time_digits(char* out, std::int64_t seconds) {
    std::int64_t days = seconds / kSecondsPerDay;
    std::int64_t rest = seconds % kSecondsPerDay;
    // Division rounds toward zero, so a time before 1970 needs moving to the day before. Second -1
    // gives day 0 and rest -1, which become day -1 and rest 86399: 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    out = date_digits(out, days);
    *out++ = ' ';
    const auto of_day = static_cast<unsigned>(rest);
    out = two_digits(out, of_day / 3600);
    *out++ = ':';
    out = two_digits(out, of_day / 60 % 60);
    *out++ = ':';
    return two_digits(out, of_day % 60);
}

std::string_view DateText::of_days(std::int64_t days) {
    return {text_, static_cast<std::size_t>(date_digits(text_, days) - text_)};
}

std::string_view DateText::of_seconds(std::int64_t seconds) {
    return {text_, static_cast<std::size_t>(date_time_digits(text_, seconds) - text_)};
}

namespace {
// The last day of the old servers' calendar: 2106-02-07. A Date shows it; a DateTime's last day
// is the one before it (its lookup of the day of an instant stops a day earlier).
constexpr std::uint16_t kOldLastDay = 49710;
}  // namespace

std::string_view DateText::of_old_days(std::uint16_t days) {
    if (days == 0) return "0000-00-00";
    // Day 49710 is shown as 2106-02-07, and 49711 and later as day 0, 1970-01-01.
    return of_days(days > kOldLastDay ? 0 : days);
}

std::string_view DateText::of_old_seconds(std::uint32_t seconds) {
    if (seconds == 0) return "0000-00-00 00:00:00";
    const std::int64_t last = static_cast<std::int64_t>(kOldLastDay) * kSecondsPerDay;
    // Past the limit the time of day is kept and the date falls back to 1970-01-01. The limit is
    // 49710 x 86400 = 4294944000, so 4294967295 leaves 23295 seconds and shows 1970-01-01
    // 06:28:15.
    return of_seconds(seconds >= last ? seconds % kSecondsPerDay : seconds);
}

// `scale` is the number of digits after the point, at most 9 in a plan from `plan_column`.
std::string_view DateText::of_ticks(std::int64_t ticks, std::uint32_t scale) {
    std::int64_t unit = 1;
    for (std::uint32_t i = 0; i < scale; ++i) unit *= 10;
    std::int64_t seconds = ticks / unit;
    std::int64_t fraction = ticks % unit;
    // Keeps the fraction positive by borrowing a second: -1 at scale 3 becomes second -1 and
    // fraction 999, shown as 1969-12-31 23:59:59.999.
    if (fraction < 0) {
        fraction += unit;
        --seconds;
    }
    char* out = date_time_digits(text_, seconds);
    if (scale > 0) {
        *out++ = '.';
        // Written from the last digit back, so leading zeros are kept: a fraction of 5 at scale 3
        // gives 005.
        for (std::uint32_t i = scale; i-- > 0;) {
            out[i] = static_cast<char>('0' + fraction % 10);
            fraction /= 10;
        }
        out += scale;
    }
    return {text_, static_cast<std::size_t>(out - text_)};
}

std::string_view WideText::of_int128(const char* bytes) {
    __int128 value;
    // Copied because `bytes` need not be aligned for a 16-byte number.
    std::memcpy(&value, bytes, sizeof value);
    const bool negative = value < 0;
    // The magnitude of the most negative value still fits the unsigned type.
    const auto magnitude =
        negative ? static_cast<unsigned __int128>(0) - static_cast<unsigned __int128>(value)
                 : static_cast<unsigned __int128>(value);
    return unsigned_text(magnitude, negative, text_, sizeof text_);
}

std::string_view WideText::of_uint128(const char* bytes) {
    unsigned __int128 value;
    std::memcpy(&value, bytes, sizeof value);
    return unsigned_text(value, false, text_, sizeof text_);
}

// The value is two 64-bit numbers in the machine's byte order, each written from its highest
// digit. A first half of 0x0011223344556677 gives 00112233-4455-6677. `out` needs room for 36
// characters, and no terminator is added.
std::string_view uuid_text(const char* bytes, char* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::uint64_t halves[2];
    std::memcpy(halves, bytes, sizeof halves);
    char digits[32];
    for (int half = 0; half < 2; ++half)
        for (int i = 0; i < 16; ++i)
            digits[half * 16 + i] = kHex[(halves[half] >> (60 - 4 * i)) & 0xf];
    char* at = out;
    int next = 0;
    for (const int group : {8, 4, 4, 4, 12}) {
        if (at != out) *at++ = '-';
        std::memcpy(at, digits + next, static_cast<std::size_t>(group));
        at += group;
        next += group;
    }
    return {out, 36};
}

// Takes the highest byte first: 0x7f000001 gives 127.0.0.1. `out` needs room for 15 characters.
std::string_view ipv4_text(std::uint32_t address, char* out) {
    char* at = out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned part = (address >> shift) & 0xff;
        if (part >= 100) *at++ = static_cast<char>('0' + part / 100);
        // Tests the whole part, not the tens digit, so the 0 in 105 is still written.
        if (part >= 10) *at++ = static_cast<char>('0' + part / 10 % 10);
        *at++ = static_cast<char>('0' + part % 10);
        if (shift > 0) *at++ = '.';
    }
    return {out, static_cast<std::size_t>(at - out)};
}

double float32_cell_value(float value) {
    // The text answer writes the shortest decimal of the float, which is read back as a double.
    char text[32];
    // With no precision given, `fmt` writes the shortest digits that read back as the same float,
    // so it must be passed a float and not a double.
    const auto end = fmt::format_to(text, "{}", value);
    double parsed = 0;
    std::from_chars(text, end, parsed);
    return parsed;
}

// Gives one NaN for all, whatever sign or payload bits were received; other values, infinities
// included, pass unchanged.
double normal_nan(double value) {
    return std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value;
}

}  // namespace velmo::db::clickhouse::native
