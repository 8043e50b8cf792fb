/*
 * Writes dates, times and numerics as characters at a cursor and returns the cursor just past
 * them, with no terminator and no bounds check, so the caller must provide the room beforehand.
 * Dates and timestamps go through the same day writer, which reuses the text held in the caller's
 * DayMemo when the day repeats. Numerics take two steps: short_numeric checks the bytes and
 * computes the room, and put_numeric then relies on those checks.
 */
#include "db/postgres/value_format.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "lib/calendar.h"

namespace velmo::db::postgres::value {

namespace {

constexpr std::int64_t kDaysFrom1970To2000 = 10957;
constexpr std::int64_t kMicrosPerDay = 86'400'000'000;

char* put_text(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

// Needs a value below 100: the tens digit is not reduced, so anything larger would give a
// character past '9'.
char* put_two(char* at, std::uint64_t value) {
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
    return at + 2;
}

// `value` with at least `width` digits (leading zeros).
char* put_padded(char* at, std::uint64_t value, int width) {
    // The largest 64-bit value has 20 digits, so 24 places suffice as long as `width` is no more
    // than 24. Digits come out lowest first and are reversed on the way to `at`.
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < width) digits[count++] = '0';
    for (int i = 0; i < count; ++i) at[i] = digits[count - 1 - i];
    return at + count;
}

// "HH:MM:SS" (more digits for more hours) and the fraction without trailing zeros.
char* put_clock(char* at, std::uint64_t micros) {
    const std::uint64_t seconds = micros / 1'000'000;
    const std::uint64_t hours = seconds / 3600;
    at = hours < 100 ? put_two(at, hours) : put_padded(at, hours, 2);
    // The minutes and seconds in 32 bits: one division by a constant less each.
    const auto in_hour = static_cast<std::uint32_t>(seconds % 3600);
    *at++ = ':';
    at = put_two(at, in_hour / 60);
    *at++ = ':';
    at = put_two(at, in_hour % 60);
    std::uint64_t fraction = micros % 1'000'000;
    if (fraction == 0) return at;
    *at++ = '.';
    int digits = 6;
    // Ends because the fraction is not zero here. 500 microseconds become 5 with four digits left,
    // and filling those four places from the right keeps the leading zeros: ".0005".
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    for (int i = digits - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return at + digits;
}

// "YYYY-MM-DD" of a day counted from 2000-01-01; `bc` when it is before the common era, whose
// years are written counted back from 1 BC.
char* put_civil_date(char* at, std::int64_t days_from_2000, bool* bc) {
    const lib::CivilDate date = lib::civil_from_days(days_from_2000 + kDaysFrom1970To2000);
    std::int64_t year = date.year;
    *bc = year <= 0;
    // The calendar has a year 0, the text does not: year 0 is written as 1 BC and -43 as 44 BC.
    if (*bc) year = 1 - year;
    if (year < 10'000) {
        at = put_two(at, static_cast<std::uint64_t>(year) / 100);
        at = put_two(at, static_cast<std::uint64_t>(year) % 100);
    } else {
        at = put_padded(at, static_cast<std::uint64_t>(year), 4);
    }
    *at++ = '-';
    at = put_two(at, date.month);
    *at++ = '-';
    return put_two(at, date.day);
}

// The same through the memo; `at` has room for DayMemo::kRoom bytes, every date's text fits.
char* put_day(char* at, std::int64_t days_from_2000, DayMemo& memo, bool* bc) {
    // A fresh memo holds the smallest 64-bit day, which neither a 32-bit date nor a microsecond
    // count divided into days can reach, so the first call always fills it.
    if (days_from_2000 != memo.day) {
        char* end = put_civil_date(memo.text, days_from_2000, &memo.bc);
        memo.size = static_cast<std::uint8_t>(end - memo.text);
        memo.day = days_from_2000;
    }
    // Copies a fixed 16 bytes whatever the length of the text. The bytes past memo.size are
    // leftovers that the next write covers or that lie beyond the returned end, but the room for
    // them must exist.
    std::memcpy(at, memo.text, DayMemo::kRoom);
    *bc = memo.bc;
    return at + memo.size;
}

}  // namespace

char* put_date(char* at, std::int32_t days, DayMemo& memo) {
    // The two extreme values stand for the infinities and must be caught before the calendar sees
    // them as days.
    if (days == std::numeric_limits<std::int32_t>::min()) return put_text(at, "-infinity");
    if (days == std::numeric_limits<std::int32_t>::max()) return put_text(at, "infinity");
    bool bc = false;
    at = put_day(at, days, memo, &bc);
    // The era comes last in the text, which is why put_day reports it instead of writing it; in a
    // timestamp it follows the time and the zone.
    return bc ? put_text(at, " BC") : at;
}

char* put_time(char* at, std::int64_t micros) {
    return put_clock(at, static_cast<std::uint64_t>(micros < 0 ? 0 : micros));
}

char* put_timestamp(char* at, std::int64_t micros, bool with_zone, DayMemo& memo) {
    if (micros == std::numeric_limits<std::int64_t>::min()) return put_text(at, "-infinity");
    if (micros == std::numeric_limits<std::int64_t>::max()) return put_text(at, "infinity");
    std::int64_t days = micros / kMicrosPerDay;
    std::int64_t time = micros % kMicrosPerDay;
    // Division truncates toward zero, but the time of day must not be negative. For -1
    // microsecond, day 0 and time -1 become day -1 and 86,399,999,999, written as 1999-12-31
    // 23:59:59.999999.
    if (time < 0) {
        time += kMicrosPerDay;
        --days;
    }
    bool bc = false;
    at = put_day(at, days, memo, &bc);
    *at++ = ' ';
    at = put_clock(at, static_cast<std::uint64_t>(time));
    if (with_zone) at = put_text(at, "+00");
    return bc ? put_text(at, " BC") : at;
}

namespace {

std::uint16_t load16(const char* at) {
    return network_number<std::uint16_t>(at);
}

const char* special_numeric(std::uint16_t sign) {
    return sign == 0xC000   ? "NaN"
           : sign == 0xD000 ? "Infinity"
           : sign == 0xF000 ? "-Infinity"
                            : nullptr;
}

}  // namespace

// The header is four 16-bit fields: digit count, weight, sign and scale. The result's digits point
// into `bytes`, which must therefore outlive it.
std::optional<NumericParts> short_numeric(std::string_view bytes) {
    if (bytes.size() < 8) return std::nullopt;
    const auto count = static_cast<std::int16_t>(load16(bytes.data()));
    NumericParts numeric;
    numeric.weight = static_cast<std::int16_t>(load16(bytes.data() + 2));
    numeric.sign = load16(bytes.data() + 4);
    numeric.scale = load16(bytes.data() + 6);
    // Special values return before the digits are looked at; 9 is the length of "-Infinity", the
    // longest of them.
    if (special_numeric(numeric.sign) != nullptr) {
        numeric.room = 9;
        return numeric;
    }
    const auto digits = static_cast<std::size_t>(std::max<int>(count, 0));
    // The size was checked to be at least 8, so the subtraction cannot wrap around.
    if (bytes.size() - 8 < digits * 2) return std::nullopt;
    numeric.digits = bytes.substr(8, digits * 2);
    for (std::size_t p = 0; p < digits; ++p) {
        const auto digit = static_cast<std::int16_t>(load16(numeric.digits.data() + 2 * p));
        // put_numeric splits each group into two pairs of digits, which holds only for 0 to 9999.
        if (digit < 0 || digit > 9999) return std::nullopt;
    }
    const int integer_groups = std::max(numeric.weight + 1, 1);
    // Bounds the text before anything is written. Weight 1 with scale 2 counts 8 + 2 + 2 = 12 here
    // and gets a room of 15; the largest accepted case needs 123, within kNumericRoom.
    if (integer_groups * 4 + numeric.scale + 2 > 120) return std::nullopt;
    // The sign, the point, and up to three digits past the scale before the cut.
    numeric.room = static_cast<std::size_t>(integer_groups * 4 + numeric.scale + 5);
    return numeric;
}

// 12345.67 arrives as groups 1, 2345, 6700 with weight 1 and scale 2. The first group gives "1",
// the next "2345", and the last is written as "6700" and cut to "67".
char* put_numeric(char* at, const NumericParts& numeric) {
    if (const char* special = special_numeric(numeric.sign)) return put_text(at, special);
    const int digits = static_cast<int>(numeric.digits.size() / 2);
    // Positions outside the stored digits are zero.
    const auto digit_value = [&](int position) -> std::uint64_t {
        // Trailing zero groups need not be stored: 10000 can be the single group 1 with weight 1,
        // and the missing second group then supplies "0000".
        if (position < 0 || position >= digits) return 0;
        return load16(numeric.digits.data() + 2 * position);
    };
    if (numeric.sign == 0x4000) *at++ = '-';
    if (numeric.weight < 0) {
        *at++ = '0';
    } else {
        // Only the leading group drops its leading zeros; later ones are always four digits wide.
        const std::uint64_t lead = digit_value(0);
        if (lead >= 1000) *at++ = static_cast<char>('0' + lead / 1000);
        if (lead >= 100) *at++ = static_cast<char>('0' + lead / 100 % 10);
        if (lead >= 10) *at++ = static_cast<char>('0' + lead / 10 % 10);
        *at++ = static_cast<char>('0' + lead % 10);
        for (int p = 1; p <= numeric.weight; ++p) {
            const std::uint64_t group = digit_value(p);
            at = put_two(at, group / 100);
            at = put_two(at, group % 100);
        }
    }
    if (numeric.scale == 0) return at;
    *at++ = '.';
    char* const start = at;
    // With a weight below -1 this starts at a negative position, which yields the zero groups
    // after the point: weight -2 and the group 1234 at scale 8 give 0.00001234.
    for (int p = numeric.weight + 1; at - start < numeric.scale; ++p) {
        const std::uint64_t group = digit_value(p);
        at = put_two(at, group / 100);
        at = put_two(at, group % 100);
    }
    // Whole groups may run up to three digits past the scale; returning this end drops them
    // without rounding.
    return start + numeric.scale;
}

}  // namespace velmo::db::postgres::value
