/*
 * Turns decoded SQL Server values into text. ColumnData::text() chooses by the type the variant
 * holds: simple values are formatted on the spot, the others by their own text() method. The date
 * and time types share two helpers, one for a day count and one for a count of fractions of a
 * second, and a type with another epoch or unit converts to theirs first. Nothing here changes the
 * value it prints.
 */
#include "pernock/column_data.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdio>

namespace velmo::pernock {

namespace {
// Digits come out lowest first and go in at the front: 1205 builds 5, 05, 205, 1205. Zero needs
// its own answer because the loop would leave an empty string.
std::string u128_text(unsigned __int128 v) {
    if (v == 0) return "0";
    std::string s;
    while (v) {
        s.insert(s.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    }
    return s;
}

// Civil date from days since 0001-01-01 (proleptic Gregorian).
std::string civil(std::int64_t days) {
    // Starting years on 1 March puts the leap day last. Day 693595 gives z 693901, era 4, doe
    // 109513, yoe 299 and doy 306, hence mp 10 and 1 January; the step for m <= 2 then moves y
    // from 1899 to 1900.
    const std::int64_t z = days + 306;  // days since 0000-03-01
    // Division truncates towards zero, so a negative z is lowered first to keep doe within 0 to
    // 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// Hours are not wrapped at 24, so callers pass less than a day. At scale 2, 1234567 splits into
// 12345 seconds and 67, giving 03:25:45.67. The fraction is zero-padded to the scale: 5 at scale 3
// reads .005.
std::string clock_text(std::uint64_t increments, std::uint8_t scale) {
    std::uint64_t unit = 1;
    for (int i = 0; i < scale; ++i) unit *= 10;
    const std::uint64_t secs = increments / unit, frac = increments % unit;
    std::string s = fmt::format("{:02}:{:02}:{:02}", secs / 3600, secs / 60 % 60, secs % 60);
    if (scale > 0) s += fmt::format(".{:0{}}", frac, static_cast<int>(scale));
    return s;
}
}  // namespace

std::string Numeric::text() const {
    std::string digits = u128_text(magnitude);
    if (scale > 0) {
        // Keeps one digit before the point: magnitude 5 at scale 2 becomes 005, then 0.05.
        if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
        digits.insert(digits.size() - scale, ".");
    } else {
        digits += ".0";  // a whole number still reads as a decimal
    }
    return negative && magnitude != 0 ? "-" + digits : digits;
}

std::string Money::text() const {
    const bool neg = ten_thousandths < 0;
    // Negating as unsigned avoids overflow for the lowest int64 value. The sign is written
    // separately because the whole part may be 0, as in -0.0005.
    const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(ten_thousandths)
                                       : static_cast<unsigned long long>(ten_thousandths);
    return fmt::format("{}{}.{:04}", neg ? "-" : "", mag / 10000, mag % 10000);
}

std::string Guid::text() const {
    const auto& b = bytes;
    // Wire bytes 01 to 08 print as 04030201-0605-0807; the last eight bytes keep their order.
    return fmt::format(
        "{:02X}{:02X}{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:"
        "02X}{:02X}",
        b[3], b[2], b[1], b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13],
        b[14], b[15]);
}

std::string Date::text() const {
    return civil(days);
}
std::string Time::text() const {
    return clock_text(increments, scale);
}
std::string DateTime2::text() const {
    return date.text() + " " + time.text();
}

std::string DateTimeOffset::text() const {
    // Shift the UTC instant to the offset's local time.
    std::uint64_t unit = 1;
    for (int i = 0; i < utc.time.scale; ++i) unit *= 10;
    const std::int64_t per_day = static_cast<std::int64_t>(86400 * unit);
    // At scale 0, 23:30 with an offset of 60 is 84600 + 3600 = 88200, which the loops below turn
    // into 1800 on the next day, 00:30.
    std::int64_t t =
        static_cast<std::int64_t>(utc.time.increments) +
        static_cast<std::int64_t>(offset_minutes) * 60 * static_cast<std::int64_t>(unit);
    std::int64_t days = utc.date.days;
    while (t < 0) {
        t += per_day;
        --days;
    }
    while (t >= per_day) {
        t -= per_day;
        ++days;
    }
    // The sign comes from the whole offset, since -30 has an hour part of 0 and must read -00:30.
    const int off = offset_minutes < 0 ? -offset_minutes : offset_minutes;
    return civil(days) + " " + clock_text(static_cast<std::uint64_t>(t), utc.time.scale) +
           fmt::format(" {}{:02}:{:02}", offset_minutes < 0 ? '-' : '+', off / 60, off % 60);
}

// A tick is 10/3 milliseconds, and adding 1 before dividing rounds to the nearest: 1, 2 and 3
// ticks give 3, 7 and 10.
std::string LegacyDateTime::text() const {
    // 1900-01-01 is day 693595 since 0001-01-01.
    const std::uint64_t ms = (static_cast<std::uint64_t>(ticks) * 10 + 1) / 3;
    if (small) return civil(days + 693595) + " " + clock_text(ms / 1000, 0);
    return civil(days + 693595) + " " + clock_text(ms, 3);
}

std::string_view kind_name(ColumnType type) {
    // Without a default label, compilers can warn about an enumerator that has no name here. A
    // number outside the enum falls through to "Unknown".
    switch (type) {
        case ColumnType::Null:
            return "Null";
        case ColumnType::Bit:
            return "Bit";
        case ColumnType::Int1:
            return "Int1";
        case ColumnType::Int2:
            return "Int2";
        case ColumnType::Int4:
            return "Int4";
        case ColumnType::Int8:
            return "Int8";
        case ColumnType::Datetime4:
            return "Datetime4";
        case ColumnType::Float4:
            return "Float4";
        case ColumnType::Float8:
            return "Float8";
        case ColumnType::Money:
            return "Money";
        case ColumnType::Datetime:
            return "Datetime";
        case ColumnType::Money4:
            return "Money4";
        case ColumnType::Guid:
            return "Guid";
        case ColumnType::Intn:
            return "Intn";
        case ColumnType::Bitn:
            return "Bitn";
        case ColumnType::Decimaln:
            return "Decimaln";
        case ColumnType::Numericn:
            return "Numericn";
        case ColumnType::Floatn:
            return "Floatn";
        case ColumnType::Datetimen:
            return "Datetimen";
        case ColumnType::Daten:
            return "Daten";
        case ColumnType::Timen:
            return "Timen";
        case ColumnType::Datetime2:
            return "Datetime2";
        case ColumnType::DatetimeOffsetn:
            return "DatetimeOffsetn";
        case ColumnType::BigVarBin:
            return "BigVarBin";
        case ColumnType::BigVarChar:
            return "BigVarChar";
        case ColumnType::BigBinary:
            return "BigBinary";
        case ColumnType::BigChar:
            return "BigChar";
        case ColumnType::NVarchar:
            return "NVarchar";
        case ColumnType::NChar:
            return "NChar";
        case ColumnType::Xml:
            return "Xml";
        case ColumnType::Udt:
            return "Udt";
        case ColumnType::Text:
            return "Text";
        case ColumnType::Image:
            return "Image";
        case ColumnType::NText:
            return "NText";
        case ColumnType::SSVariant:
            return "SSVariant";
    }
    return "Unknown";
}

std::string ColumnData::text() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // NULL and an empty string both give an empty text, so only is_null() tells them
            // apart. A type added to the variant needs a branch here or a text() method, or this
            // will not compile.
            if constexpr (std::is_same_v<T, std::monostate>)
                return {};
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "1" : "0";
            else if constexpr (std::is_same_v<T, std::int64_t>)
                return std::to_string(v);
            else if constexpr (std::is_same_v<T, double>)
                return fmt::format("{}", v);
            else if constexpr (std::is_same_v<T, std::string>)
                return v;
            else if constexpr (std::is_same_v<T, Binary>) {
                std::string s = "0x";
                for (auto b : v.bytes) s += fmt::format("{:02X}", b);
                return s;
            } else
                return v.text();
        },
        value);
}

}  // namespace velmo::pernock
