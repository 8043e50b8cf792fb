/*
 * Turns Unix milliseconds into date and time text with integer arithmetic alone, splitting off the
 * time of day before working out the civil date from the day count.
 */
#include "db/redis/epoch_text.h"

#include <fmt/format.h>

namespace velmo::db::redis {

namespace {

// Division and remainder rounding toward minus infinity.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    // Built-in division rounds toward zero: -1 / 1000 gives 0, and the correction makes it -1.
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
constexpr std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    return a - floor_div(a, b) * b;
}

}  // namespace

std::string format_epoch_millis(std::int64_t ms) {
    const std::int64_t millis = floor_mod(ms, 1000);
    const std::int64_t seconds = floor_div(ms, 1000);  // never overflows, unlike ms - millis
    const std::int64_t of_day = floor_mod(seconds, 86400);
    const std::int64_t days = floor_div(seconds, 86400);
    // Days to a civil date, counting from 0000-03-01.
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t e = floor_mod(z, 146097);
    // Takes out the leap days before dividing by 365. The last term keeps day 146096, the era's
    // final one, in year 399 instead of 400.
    const std::int64_t year_of_era = (e - e / 1460 + e / 36524 - e / 146096) / 365;
    const std::int64_t day_of_year = e - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t p = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * p + 2) / 5 + 1;
    const std::int64_t month = p < 10 ? p + 3 : p - 9;
    // Years here start in March, so January and February belong to the next civil year.
    const std::int64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}.{:03}", year, month, day, of_day / 3600,
                       of_day % 3600 / 60, of_day % 60, millis);
}

}  // namespace velmo::db::redis
