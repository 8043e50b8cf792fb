/*
 * Builds short texts from integers and raw bytes, mostly by appending to a caller's buffer that
 * may already hold other text. Signed amounts are split into a sign and an unsigned magnitude
 * first, so the digit writer only ever handles unsigned numbers.
 */
#include "db/postgres/value_short_texts.h"

#include <cstdlib>
#include <iterator>

namespace velmo::db::postgres::value {

namespace {

// The magnitude of a count as unsigned: that of the smallest one does not fit its signed type.
std::uint64_t magnitude_of(std::int64_t value) {
    // Unsigned subtraction wraps by definition, so -5 gives 5 and the smallest value gives 2^63
    // without signed overflow.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

}  // namespace

void append_padded(TextOut& out, std::uint64_t value, int width) {
    char buffer[24];
    int at = 24;
    do {
        buffer[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (24 - at < width) buffer[--at] = '0';
    out.append(buffer + at, buffer + 24);
}

void append_fraction(TextOut& out, std::int64_t microseconds) {
    if (microseconds == 0) return;
    out.push_back('.');
    // Trimming stops at this mark, so earlier text is left alone. 50 microseconds are padded to
    // "000050" and trimmed to ".00005".
    const std::size_t start = out.size();
    append_padded(out, static_cast<std::uint64_t>(microseconds), 6);
    while (out.size() > start && out[out.size() - 1] == '0') out.resize(out.size() - 1);
}

// Months -14 with 3 days give "-1 years -2 mons +3 days": division truncates, so years and months
// share a sign, and a positive part after a negative one carries an explicit plus. Only exactly 1
// is singular.
void append_interval(TextOut& out, std::int32_t months, std::int32_t days,
                     std::int64_t microseconds) {
    const std::size_t start = out.size();
    bool previous_negative = false;
    auto part = [&](std::int64_t number, std::string_view unit) {
        if (number == 0) return;
        if (out.size() != start) out.push_back(' ');
        if (number > 0 && previous_negative) out.push_back('+');
        fmt::format_to(std::back_inserter(out), "{} {}{}", number, unit, number == 1 ? "" : "s");
        previous_negative = number < 0;
    };
    part(months / 12, "year");
    part(months % 12, "mon");
    part(days, "day");
    // An interval with no parts at all still needs text, so it falls through to "00:00:00".
    const bool alone = out.size() == start;
    if (microseconds == 0 && !alone) return;
    if (!alone) out.push_back(' ');
    if (microseconds < 0) {
        out.push_back('-');
    } else if (previous_negative) {
        out.push_back('+');
    }
    const std::uint64_t magnitude = magnitude_of(microseconds);
    append_padded(out, magnitude / 3'600'000'000, 2);
    out.push_back(':');
    append_padded(out, magnitude / 60'000'000 % 60, 2);
    out.push_back(':');
    append_padded(out, magnitude / 1'000'000 % 60, 2);
    append_fraction(out, static_cast<std::int64_t>(magnitude % 1'000'000));
}

// Minutes and seconds appear only when needed: 19800 gives "+05:30", 3600 gives "+01". Seconds
// force the minutes out even when those are zero.
void append_utc_offset(TextOut& out, std::int32_t seconds_east) {
    const std::uint64_t magnitude = magnitude_of(seconds_east);
    out.push_back(seconds_east < 0 ? '-' : '+');
    append_padded(out, magnitude / 3600, 2);
    const std::uint64_t minutes = magnitude / 60 % 60, seconds = magnitude % 60;
    if (minutes == 0 && seconds == 0) return;
    out.push_back(':');
    append_padded(out, minutes, 2);
    if (seconds == 0) return;
    out.push_back(':');
    append_padded(out, seconds, 2);
}

void append_money(TextOut& out, std::int64_t cents) {
    const std::uint64_t magnitude = magnitude_of(cents);
    // The sign is written separately because -5 cents have zero whole units: the result is
    // "-0.05".
    if (cents < 0) out.push_back('-');
    append_padded(out, magnitude / 100, 1);
    out.push_back('.');
    append_padded(out, magnitude % 100, 2);
}

char* put_uuid(char* at, std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < kUuidBytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *at++ = '-';
        // Unsigned, so that a byte of 0x80 or more does not become a negative index into the
        // digits.
        const auto b = static_cast<unsigned char>(bytes[i]);
        *at++ = kHex[b >> 4];
        *at++ = kHex[b & 0x0f];
    }
    return at;
}

}  // namespace velmo::db::postgres::value
