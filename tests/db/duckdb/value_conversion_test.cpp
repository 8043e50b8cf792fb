/*
 * Checks how raw day, time and interval counts become text, and which cell and type name a query
 * yields for a wide range of DuckDB values. The DuckDbTimeTexts tests call the text functions
 * directly and need no session: fixed cases at the edges, then a day-by-day comparison with
 * <chrono> that also holds write_date_value and date_text to the same answer. The fixture test
 * starts from SQL instead, sending each expression through a driver session and comparing the
 * single cell that comes back. Years, fractions and infinities appear on both sides, so a change
 * to their text has to satisfy both.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "db/duckdb/engine_value.h"
#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

using driver::CellKind;
using driver::CellValue;
using testing::DuckDbFixture;

// Units differ between the functions. Dates count days from 1970-01-01, time_text and the
// timestamp_text without a unit count microseconds, but the last argument of interval_text counts
// nanoseconds: 3'600'000'000'000 there is one hour.
TEST(DuckDbTimeTexts, DatesTimesAndIntervals) {
    EXPECT_EQ(date_text(0), "1970-01-01");
    // Years are numbered with a year 0, so the day before 0000-01-01 belongs to year -0001. The
    // sign stands in front of four padded digits, and years past 9999 simply grow longer.
    EXPECT_EQ(date_text(-719528), "0000-01-01");
    EXPECT_EQ(date_text(-719529), "-0001-12-31");
    EXPECT_EQ(date_text(2932896), "9999-12-31");
    EXPECT_EQ(date_text(2932897), "10000-01-01");
    // The far ends are computed wide enough not to overflow.
    EXPECT_EQ(date_text(std::numeric_limits<std::int64_t>::min()).substr(0, 1), "-");
    // About 9.22e18 days divided by 365.2425 is roughly 2.5e16 years, hence a leading 2. A wrapped
    // calculation would most likely show up as another digit or a minus sign.
    EXPECT_EQ(date_text(std::numeric_limits<std::int64_t>::max()).substr(0, 1), "2");
    // One microsecond before the start of year 0. The split into day and time has to round down:
    // day -719529 plus 23:59:59.999999, not day -719528 with a negative time.
    EXPECT_EQ(timestamp_text(-86'400'000'000LL * 719528 - 1, false), "-0001-12-31 23:59:59.999999");
    EXPECT_EQ(timestamp_text(1'000'000, false), "1970-01-01 00:00:01");
    // The 100 microseconds past the second are .000100, and the trailing zeros are dropped.
    // Leading zeros of a fraction must stay, as the .000001 case below shows.
    EXPECT_EQ(timestamp_text(1'000'100, false), "1970-01-01 00:00:01.0001");
    EXPECT_EQ(time_text(0), "00:00:00");
    EXPECT_EQ(time_text(47'109'500'000), "13:05:09.5");
    EXPECT_EQ(time_text(86'399'000'001), "23:59:59.000001");
    EXPECT_EQ(timestamp_text(-1, true), "1969-12-31 23:59:59.999999+00");
    EXPECT_EQ(interval_text(14, 3, 3'600'000'000'000), "1 year 2 months 3 days 01:00:00");
    EXPECT_EQ(interval_text(-1, 0, 0), "-1 month");
    // Days and time carry their own signs, so a positive day can stand beside a negative time: -90
    // seconds becomes -00:01:30.
    EXPECT_EQ(interval_text(0, 1, -90'000'000'000), "1 day -00:01:30");
    // The smallest 64-bit value has no positive counterpart in the same type, so its magnitude
    // cannot come from a plain negation. Only the sign is checked here.
    EXPECT_EQ(interval_text(0, 0, std::numeric_limits<std::int64_t>::min()).substr(0, 1), "-");
}

TEST(DuckDbTimeTexts, FarTimestampsInSecondsAndMillisDoNotOverflow) {
    // 9e15 seconds is far past what fits in microseconds; it must still be a date, not garbage.
    const std::string far_seconds = timestamp_text(TimeUnit::Second, 9'000'000'000'000'000, false);
    // 9e15 seconds are 104'166'666'666 whole days and 57'600 seconds, which is 16:00:00. The last
    // eight characters are compared because the year in front has many digits.
    EXPECT_EQ(far_seconds.substr(far_seconds.size() - 8), "16:00:00");
    EXPECT_EQ(timestamp_text(TimeUnit::Second, 86'400, false), "1970-01-02 00:00:00");
    EXPECT_EQ(timestamp_text(TimeUnit::Milli, -1, false), "1969-12-31 23:59:59.999");
    EXPECT_EQ(timestamp_text(TimeUnit::Nano, -1, false), "1969-12-31 23:59:59.999999999");
    for (TimeUnit unit : {TimeUnit::Second, TimeUnit::Milli, TimeUnit::Micro, TimeUnit::Nano}) {
        // The largest count means infinity in all four units and its negation means -infinity, so
        // both have to be recognised before any scaling or calendar work.
        EXPECT_EQ(timestamp_text(unit, std::numeric_limits<std::int64_t>::max(), true), "infinity");
        EXPECT_EQ(timestamp_text(unit, -std::numeric_limits<std::int64_t>::max(), false),
                  "-infinity");
    }
}

// Every day of years -12000 to 12000 against the civil calendar of <chrono>: the short path of
// four-digit years and the digit loop of the others must meet at their edges.
TEST(DuckDbTimeTexts, EveryDateOfTwentyFourThousandYearsAsTheCalendarWritesIt) {
    using std::chrono::days;
    using std::chrono::sys_days;
    using std::chrono::year;
    using std::chrono::year_month_day;
    const std::int64_t first = sys_days{year{-12000} / 1 / 1}.time_since_epoch().count();
    const std::int64_t last = sys_days{year{12000} / 12 / 31}.time_since_epoch().count();
    char written[kDateTimeTextRoom];
    std::size_t wrong = 0;
    // The range holds nearly nine million days, so the loop gives up after five wrong ones rather
    // than flooding the log.
    for (std::int64_t day = first; day <= last && wrong < 5; ++day) {
        const year_month_day civil{sys_days{days{day}}};
        const int y = static_cast<int>(civil.year());
        // The sign is written apart because a width of four would count it: -1 has to give -0001,
        // while {:04} on its own would give -001.
        const std::string expected =
            fmt::format("{}{:04}-{:02}-{:02}", y < 0 ? "-" : "", y < 0 ? -y : y,
                        static_cast<unsigned>(civil.month()), static_cast<unsigned>(civil.day()));
        // The writer returns the length it wrote, and the view is cut to that length since the
        // buffer is reused and may still hold the tail of a longer date.
        const std::string_view text(written,
                                    write_date_value(written, static_cast<std::int32_t>(day)));
        if (text != expected || date_text(day) != expected) {
            ADD_FAILURE() << day << " gave " << text << ", not " << expected;
            ++wrong;
        }
    }
}

TEST(DuckDbTimeTexts, EdgeDatesAndTimestamps) {
    struct Case {
        std::int64_t days;
        const char* text;
    };
    // Year 0 is a leap year, being divisible by 400, so 59 days after its first day comes
    // 0000-02-29 and only then 0000-03-01.
    const Case dates[] = {
        {-719529, "-0001-12-31"},
        {-719528, "0000-01-01"},
        {-719162, "0001-01-01"},
        {-1, "1969-12-31"},
        {-365, "1969-01-01"},
        {2932896, "9999-12-31"},
        {2932897, "10000-01-01"},
        {-3652534, "-8031-09-14"},
        {-4371223, "-9999-12-31"},
        {-4371588, "-10000-12-31"},
        {-719469, "0000-02-29"},
        {-719468, "0000-03-01"},
        // The ends of the 32-bit path and the days just past them.
        {-12699423, "-32800-02-29"},
        {-12699422, "-32800-03-01"},
        {1061042401, "2907005-06-05"},
        {1061042402, "2907005-06-06"},
    };
    for (const Case& c : dates) EXPECT_EQ(date_text(c.days), c.text) << c.days;
    char written[kDateTimeTextRoom];
    // In 32 bits the largest value and its negation stand for the infinities. The values one step
    // inside are still ordinary dates and must not be caught by the same test.
    EXPECT_EQ(std::string_view(written, write_date_value(written, 2147483647)), "infinity");
    EXPECT_EQ(std::string_view(written, write_date_value(written, -2147483647)), "-infinity");
    EXPECT_EQ(std::string_view(written, write_date_value(written, -2147483646)), "-5877641-06-25");
    EXPECT_EQ(std::string_view(written, write_date_value(written, 2147483646)), "5881580-07-10");
    struct Stamp {
        TimeUnit unit;
        std::int64_t count;
        bool with_zone;
        const char* text;
    };
    // The micro, milli and second rows around -62'167'219'200 seconds are the same edge, 719528
    // days of 86'400 seconds before the epoch. For nanoseconds, one count above -infinity is
    // already a real moment in 1677.
    const Stamp stamps[] = {
        {TimeUnit::Micro, -62'167'219'200'000'000, false, "0000-01-01 00:00:00"},
        {TimeUnit::Micro, -62'167'219'200'000'001, true, "-0001-12-31 23:59:59.999999+00"},
        {TimeUnit::Micro, 253'402'300'799'999'999, false, "9999-12-31 23:59:59.999999"},
        {TimeUnit::Micro, 253'402'300'800'000'000, true, "10000-01-01 00:00:00+00"},
        {TimeUnit::Nano, 1'704'067'200'123'456'789, false, "2024-01-01 00:00:00.123456789"},
        {TimeUnit::Nano, -9'223'372'036'854'775'807, false, "-infinity"},
        {TimeUnit::Nano, -9'223'372'036'854'775'806, false, "1677-09-21 00:12:43.145224194"},
        {TimeUnit::Milli, -62'167'219'200'001, false, "-0001-12-31 23:59:59.999"},
        {TimeUnit::Second, -62'167'219'201, true, "-0001-12-31 23:59:59+00"},
    };
    for (const Stamp& s : stamps)
        EXPECT_EQ(timestamp_text(s.unit, s.count, s.with_zone), s.text) << s.count;
}

class DuckDbValueTest : public DuckDbFixture {};

TEST_F(DuckDbValueTest, CellsPerType) {
    // Wide integers become number cells while they fit 64 bits and text beyond:
    // 9223372036854775807 is an int cell, one more is text, and an unsigned one stays a number up
    // to 18446744073709551615. An empty type_name leaves the reported type unchecked.
    struct Case {
        std::string expression;
        CellValue expected;
        std::string type_name;
    };
    // Nested values are written in the engine's own text, which a cast reads back.
    const Case cases[] = {
        {"true", CellValue::from_text("true"), "boolean"},
        {"42::TINYINT", CellValue::from_int(42), "tinyint"},
        {"42::UINTEGER", CellValue::from_uint(42), "uinteger"},
        {"9223372036854775807::HUGEINT", CellValue::from_int(9223372036854775807LL),
         "decimal(38,0)"},
        {"9223372036854775808::HUGEINT", CellValue::from_text("9223372036854775808"),
         "decimal(38,0)"},
        {"(-9223372036854775809)::HUGEINT", CellValue::from_text("-9223372036854775809"),
         "decimal(38,0)"},
        {"18446744073709551615::UHUGEINT", CellValue::from_uint(18446744073709551615ULL),
         "decimal(38,0)"},
        {"18446744073709551616::UHUGEINT", CellValue::from_text("18446744073709551616"),
         "decimal(38,0)"},
        {"0.1::FLOAT", CellValue::from_float(0.1), "float"},
        {"[0.1::FLOAT]", CellValue::from_text("[0.1]"), ""},
        {"1.5::DECIMAL(5,2)", CellValue::from_text("1.50"), "decimal(5,2)"},
        {"(-0.05)::DECIMAL(5,2)", CellValue::from_text("-0.05"), "decimal(5,2)"},
        {"make_timestamp_ns(1)", CellValue::from_date_time("1970-01-01 00:00:00.000000001"), ""},
        {"'1970-01-01 00:00:00+00'::TIMESTAMPTZ",
         CellValue::from_date_time("1970-01-01 00:00:00+00"), "timestamptz"},
        {"['1970-01-01 00:00:00+00'::TIMESTAMPTZ]",
         CellValue::from_text("['1970-01-01 00:00:00+00']"), ""},
        {"'infinity'::TIMESTAMP", CellValue::from_date_time("infinity"), "timestamp"},
        {"'-infinity'::TIMESTAMPTZ", CellValue::from_date_time("-infinity"), "timestamptz"},
        {"'infinity'::TIMESTAMP_S", CellValue::from_date_time("infinity"), "timestamp"},
        {"'infinity'::TIMESTAMP_MS", CellValue::from_date_time("infinity"), "timestamp"},
        {"'infinity'::DATE", CellValue::from_date_time("infinity"), "date"},
        {"'294246-01-01 00:00:00'::TIMESTAMP_S", CellValue::from_date_time("294246-01-01 00:00:00"),
         "timestamp"},
        {"DATE '2024-02-29'", CellValue::from_date_time("2024-02-29"), "date"},
        {"DATE '9999-12-31'", CellValue::from_date_time("9999-12-31"), "date"},
        {"DATE '10000-01-01'", CellValue::from_date_time("10000-01-01"), "date"},
        {"'0001-01-01 (BC)'::DATE", CellValue::from_date_time("0000-01-01"), "date"},
        {"'0002-12-31 (BC)'::DATE", CellValue::from_date_time("-0001-12-31"), "date"},
        {"'0001-12-31 (BC) 23:59:59.5'::TIMESTAMP",
         CellValue::from_date_time("0000-12-31 23:59:59.5"), "timestamp"},
        {"TIME '13:05:09.5'", CellValue::from_date_time("13:05:09.5"), "time"},
        {"{'a': 1, 'b': 'x'}", CellValue::from_text("{'a': 1, 'b': 'x'}"), ""},
        {"{'b': 1, 'a': 2}", CellValue::from_text("{'b': 1, 'a': 2}"), ""},
        {"MAP {1: 'one', 2: 'two'}", CellValue::from_text("{1='one', 2='two'}"), ""},
        {"{'v': '\\x00\\xFF'::BLOB}", CellValue::from_text("{'v': '\\\\x00\\\\xFF'}"), ""},
        {"'\\x00\\xFF'::BLOB", CellValue::from_bytes(std::string("\x00\xff", 2)), "blob"},
        {"INTERVAL '1 microsecond'", CellValue::from_text("00:00:00.000001"), ""},
        {"INTERVAL '-1 day'", CellValue::from_text("-1 day"), ""},
        {"INTERVAL '12 months'", CellValue::from_text("1 year"), ""},
        {"[1, NULL, 3]", CellValue::from_text("[1, NULL, 3]"), ""},
        {"NULL::INTEGER", CellValue::null(), "integer"},
        {"'héllo'", CellValue::from_text("héllo"), "varchar"},
    };
    auto session = driver_->open_session({});
    ASSERT_TRUE(session);
    for (const Case& c : cases) {
        auto result = (*session)->execute("SELECT " + c.expression + " AS v", {});
        ASSERT_TRUE(result) << c.expression << ": " << result.error().display();
        const driver::ResultSet* rows = result->first_rows();
        // The cell is read only once a single row is certain. A failure here ends the whole test,
        // while a wrong cell below lets the remaining expressions run.
        ASSERT_TRUE(rows && rows->row_count() == 1) << c.expression;
        EXPECT_EQ(rows->cell(0, 0), c.expected)
            << c.expression << " gave " << driver::cell_display_text(rows->cell(0, 0));
        if (!c.type_name.empty()) {
            EXPECT_EQ(rows->columns()[0].type_name.value_or(""), c.type_name) << c.expression;
        }
    }
}

}  // namespace
}  // namespace velmo::db::duckdb
