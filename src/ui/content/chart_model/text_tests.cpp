/*
 * Decides from text alone whether a chart column holds numbers, ids or times, and rewrites times
 * that carry a zone so that they can be compared. The shape tests share two steps: the text is
 * split at a separator, then each piece is checked for its digit count and its range. The UTC
 * conversion uses the same pieces, turns date and clock into seconds, subtracts the zone's offset
 * and prints the result. Nothing here keeps state, and the split pieces are views into the
 * caller's text, valid only as long as that text.
 */
#include "ui/content/chart_model/text_tests.h"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "lib/ascii_case.h"
#include "lib/calendar.h"
#include "lib/white_space.h"

namespace velmo::ui::content::chart_model {

namespace {

// Empty text is refused, so a time that ends in a bare dot, such as "10:30:05.", fails on its
// empty fraction.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A run of min_len..max_len digits whose value lies in [low, high].
bool bounded(std::string_view text, std::size_t min_len, std::size_t max_len, int low, int high) {
    // The length is tested before the sum is built: the callers allow at most four digits, so the
    // int cannot overflow.
    if (text.size() < min_len || text.size() > max_len || !all_digits(text)) return false;
    int value = 0;
    for (const char c : text) value = value * 10 + (c - '0');
    return value >= low && value <= high;
}

// Gives at least one piece, even for empty text, so parts[0] can be read unasked. Empty pieces are
// kept: "2024-" gives "2024" and "", and the second then fails its length test.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The hour may have one digit, minutes and seconds need two: "9:05" and "9:05:07.25" pass, "9:5"
// does not.
bool is_time_text(std::string_view text) {
    std::string_view main = text;
    std::optional<std::string_view> fraction;
    if (const auto dot = text.find('.'); dot != std::string_view::npos) {
        main = text.substr(0, dot);
        fraction = text.substr(dot + 1);
    }
    const auto parts = split(main, ':');
    if (parts.size() != 2 && parts.size() != 3) return false;
    if (!bounded(parts[0], 1, 2, 0, 23) || !bounded(parts[1], 2, 2, 0, 59)) return false;
    if (parts.size() == 3 && !bounded(parts[2], 2, 2, 0, 59)) return false;
    // A fraction belongs to seconds, so "9:05.5" is no time although both its halves are digits.
    if (fraction) return parts.size() == 3 && all_digits(*fraction);
    return true;
}

}  // namespace

std::string_view trim_blanks(std::string_view text) {
    return lib::trim_white_space(text);
}

std::optional<double> parse_decimal(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty()) return std::nullopt;
    double value = 0;
    // from_chars ignores the locale and takes no leading plus, so "+5" is no number. It stops at
    // the first character it cannot use, hence the test of the end: "12abc" would otherwise read
    // as 12.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_id_column(std::string_view name) {
    const std::string n = lib::ascii_lower(name);
    return n == "id" || (n.size() > 2 && n.ends_with("_id"));
}

bool is_temporal_type(std::string_view type) {
    const std::string t = lib::ascii_lower(trim_blanks(type));
    std::size_t end = 0;
    // The word ends at a parenthesis or a blank, so "timestamp(6) with time zone" is compared as
    // "timestamp".
    while (end < t.size() && t[end] != '(' && t[end] != ' ' && t[end] != '\t' && t[end] != '\n' &&
           t[end] != '\r' && t[end] != '\v' && t[end] != '\f')
        ++end;
    const std::string_view word(t.data(), end);
    return word == "date" || word == "datetime" || word == "datetime2" || word == "timestamp" ||
           word == "timestamptz" || word == "smalldatetime";
}

bool is_date_text(std::string_view text) {
    // One slash anywhere makes the slash the separator. Mixed forms fail later: "2024/01-05"
    // leaves "01-05" as the month, which is too long.
    const char separator = text.find('/') != std::string_view::npos ? '/' : '-';
    const auto parts = split(text, separator);
    if (parts.size() != 2 && parts.size() != 3) return false;
    if (!bounded(parts[0], 4, 4, 0, 9999) || !bounded(parts[1], 1, 2, 1, 12)) return false;
    return parts.size() == 2 || bounded(parts[2], 1, 2, 1, 31);
}

namespace {

// Expects digits only and few of them; the callers have passed the text through `bounded` first.
int digits_value(std::string_view digits) {
    int value = 0;
    for (const char c : digits) value = value * 10 + (c - '0');
    return value;
}

// "+HH", "+HH:MM", "+HH:MM:SS", "+HHMM" or "Z" as seconds east of UTC.
std::optional<int> zone_offset(std::string_view zone) {
    if (zone == "Z" || zone == "z") return 0;
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    const int sign = zone[0] == '-' ? -1 : 1;
    zone.remove_prefix(1);
    std::vector<std::string_view> parts;
    // Four digits without a colon are cut in the middle: "+0530" becomes 05 and 30, which gives 5
    // * 3600 + 30 * 60 = 19800 seconds.
    if (zone.size() == 4 && all_digits(zone))
        parts = {zone.substr(0, 2), zone.substr(2)};
    else
        parts = split(zone, ':');
    if (parts.size() > 3 || !bounded(parts[0], 2, 2, 0, 15)) return std::nullopt;
    for (std::size_t i = 1; i < parts.size(); ++i)
        if (!bounded(parts[i], 2, 2, 0, 59)) return std::nullopt;
    int seconds = digits_value(parts[0]) * 3600;
    if (parts.size() > 1) seconds += digits_value(parts[1]) * 60;
    if (parts.size() > 2) seconds += digits_value(parts[2]);
    // The sign covers the whole sum, not just the hours: "-03:30" is -(10800 + 1800) = -12600.
    return sign * seconds;
}

}  // namespace

std::optional<std::string> utc_instant_text(std::string_view text) {
    // The cheap tests first: a line chart keys every one of its labels.
    if (text.size() < 17 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' '))
        return std::nullopt;
    const std::string_view rest = text.substr(11);
    // No valid time holds one of these characters, so the first of them ends the time. In
    // "10:30:00 +02:00" that is the blank, which is dropped from the zone below.
    const auto zone_at = rest.find_first_of("Zz+- ");
    if (zone_at == std::string_view::npos) return std::nullopt;
    const std::string_view date[] = {text.substr(0, 4), text.substr(5, 2), text.substr(8, 2)};
    if (!bounded(date[0], 4, 4, 0, 9999) || !bounded(date[1], 2, 2, 1, 12) ||
        !bounded(date[2], 2, 2, 1, 31))
        return std::nullopt;
    const std::string_view time = rest.substr(0, zone_at);
    std::string_view zone = rest.substr(zone_at);
    if (zone.starts_with(' ')) zone.remove_prefix(1);
    const auto offset = zone_offset(zone);
    if (!offset || !is_time_text(time)) return std::nullopt;
    const auto dot = time.find('.');
    const auto clock = split(time.substr(0, dot), ':');
    std::string fraction = dot == std::string_view::npos ? "" : std::string(time.substr(dot + 1));
    // Pads or cuts the fraction to nine digits, so "5" becomes "500000000". With equal lengths,
    // byte order is also the order of the fractions.
    fraction.resize(9, '0');
    const std::int64_t local =
        lib::days_from_civil(digits_value(date[0]), static_cast<unsigned>(digits_value(date[1])),
                             static_cast<unsigned>(digits_value(date[2]))) *
            86400 +
        std::int64_t{digits_value(clock[0])} * 3600 + std::int64_t{digits_value(clock[1])} * 60 +
        (clock.size() > 2 ? digits_value(clock[2]) : 0);
    const std::int64_t utc = local - *offset;
    // Division rounds towards zero, so negative values are shifted first to round down. For -3600
    // this gives day -1 and leaves 82800 seconds, 23:00 of the day before; plain division would
    // give day 0 and a negative clock.
    const std::int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
    const std::int64_t seconds = utc - days * 86400;
    const lib::CivilDate day = lib::civil_from_days(days);
    // Four-digit years only: the few instants an offset moves past year 0 or 9999 are no instant.
    if (day.year < 0 || day.year > 9999) return std::nullopt;
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{}", day.year, day.month, day.day,
                       seconds / 3600, seconds / 60 % 60, seconds % 60, fraction);
}

bool is_datetime_text(std::string_view text) {
    // The first "T" or blank parts date from time. A zone after the time makes the text fail,
    // since the time test knows only digits, colons and a dot.
    const auto at = text.find_first_of("T ");
    if (at == std::string_view::npos) return is_date_text(text);
    return is_date_text(text.substr(0, at)) && is_time_text(text.substr(at + 1));
}

}  // namespace velmo::ui::content::chart_model
