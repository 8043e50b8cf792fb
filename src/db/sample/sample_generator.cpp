/*
 * Converts calendar dates to day counts and second counts back to text, using integer arithmetic
 * alone. Both directions count years from March and split time into 400-year eras of 146097 days,
 * so they must keep the same constants.
 */
#include "db/sample/sample_generator.h"

#include <fmt/core.h>

namespace velmo::db::sample {

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero. floor_div(-1, 86400) is
// -1, so second -1 prints as 1969-12-31 23:59:59.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

// Civil-date arithmetic on 400-year eras starting on 1 March, so leap days fall at era ends.
std::int64_t day_number(CalendarDate date) {
    const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t year_of_era = y - era * 400;
    const std::int64_t m = date.month;
    const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01, y is 1969, era 4, year_of_era 369 and day_of_year 306. That makes day_of_era
    // 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

std::string format_date_time(std::int64_t seconds) {
    const std::int64_t days = floor_div(seconds, 86400);
    const std::int64_t in_day = seconds - days * 86400;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t mp = (5 * day_of_year + 2) / 153;
    const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, in_day / 3600,
                       (in_day / 60) % 60, in_day % 60);
}

}  // namespace velmo::db::sample
