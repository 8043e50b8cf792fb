/*
 * Pins the calendar arithmetic and the random number step beneath the sample rows, since a change
 * in either would alter the generated data.
 */
#include "db/sample/sample_generator.h"

#include <gtest/gtest.h>

namespace velmo::db::sample {
namespace {

TEST(SampleCalendar, DayNumbersAndDateTimes) {
    struct DayCase {
        CalendarDate date;
        std::int64_t day;
    };
    // Covers both sides of the leap day in 2000, a century year that has one, and days before
    // 1970, which count down from -1.
    const DayCase days[] = {
        {{1970, 1, 1}, 0},        {{2000, 2, 29}, 11016},  {{2000, 3, 1}, 11017},
        {{1969, 12, 31}, -1},     {{2026, 12, 16}, 20803}, {{1600, 3, 1}, -135080},
        {{2400, 12, 31}, 157419},
    };
    for (const auto& c : days)
        EXPECT_EQ(day_number(c.date), c.day)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;

    struct TimeCase {
        std::int64_t seconds;
        const char* text;
    };
    // -1 needs division that rounds down; truncation would land on day 0. 951782400 is 11016 *
    // 86400.
    const TimeCase times[] = {
        {0, "1970-01-01 00:00:00"},          {951782400, "2000-02-29 00:00:00"},
        {-1, "1969-12-31 23:59:59"},         {1765002948, "2025-12-06 06:35:48"},
        {4102444799, "2099-12-31 23:59:59"},
    };
    for (const auto& c : times) EXPECT_EQ(format_date_time(c.seconds), c.text) << c.seconds;
}

TEST(SampleGenerator, DrawsTheTopBitsOfTheNextState) {
    SampleGenerator g(kSampleSeed);
    // Unsigned arithmetic wraps modulo 2^64. Shifting by 33 leaves 31 bits, so 0x7FFFFFFF is the
    // largest draw and 0x40000000 is exactly half the range.
    const std::uint64_t next = kSampleSeed * 6364136223846793005ULL + 1442695040888963407ULL;
    EXPECT_EQ(g.draw(), static_cast<std::uint32_t>(next >> 33));
    EXPECT_EQ(g.state(), next);
    EXPECT_LT(SampleGenerator::fraction(0x7FFFFFFF), 1.0);
    EXPECT_EQ(SampleGenerator::fraction(0x40000000), 0.5);
}

}  // namespace
}  // namespace velmo::db::sample
