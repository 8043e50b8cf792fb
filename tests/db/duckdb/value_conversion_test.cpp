#include <gtest/gtest.h>

#include "db/duckdb/engine_value.h"
#include "duckdb_fixture.h"

namespace velmo::db::duckdb {
namespace {

using driver::CellKind;
using driver::CellValue;
using testing::DuckDbFixture;

TEST(DuckDbTimeTexts, DatesTimesAndIntervals) {
    EXPECT_EQ(date_text(0), "1970-01-01");
    EXPECT_EQ(date_text(-719528), "0000-01-01");
    EXPECT_EQ(date_text(-719529), "-0001-12-31");
    EXPECT_EQ(date_text(2932896), "9999-12-31");
    EXPECT_EQ(date_text(2932897), "10000-01-01");
    // The far ends are computed wide enough not to overflow.
    EXPECT_EQ(date_text(std::numeric_limits<std::int64_t>::min()).substr(0, 1), "-");
    EXPECT_EQ(date_text(std::numeric_limits<std::int64_t>::max()).substr(0, 1), "2");
    EXPECT_EQ(timestamp_text(-86'400'000'000LL * 719528 - 1, false), "-0001-12-31 23:59:59.999999");
    EXPECT_EQ(timestamp_text(1'000'000, false), "1970-01-01 00:00:01");
    EXPECT_EQ(timestamp_text(1'000'100, false), "1970-01-01 00:00:01.0001");
    EXPECT_EQ(time_text(0), "00:00:00");
    EXPECT_EQ(time_text(47'109'500'000), "13:05:09.5");
    EXPECT_EQ(time_text(86'399'000'001), "23:59:59.000001");
    EXPECT_EQ(timestamp_text(-1, true), "1969-12-31 23:59:59.999999+00");
    EXPECT_EQ(interval_text(14, 3, 3'600'000'000'000), "1 year 2 months 3 days 01:00:00");
    EXPECT_EQ(interval_text(-1, 0, 0), "-1 month");
    EXPECT_EQ(interval_text(0, 1, -90'000'000'000), "1 day -00:01:30");
    EXPECT_EQ(interval_text(0, 0, std::numeric_limits<std::int64_t>::min()).substr(0, 1), "-");
}

TEST(DuckDbTimeTexts, FarTimestampsInSecondsAndMillisDoNotOverflow) {
    // 9e15 seconds is far past what fits in microseconds; it must still be a date, not garbage.
    const std::string far_seconds = timestamp_text(TimeUnit::Second, 9'000'000'000'000'000, false);
    EXPECT_EQ(far_seconds.substr(far_seconds.size() - 8), "16:00:00");
    EXPECT_EQ(timestamp_text(TimeUnit::Second, 86'400, false), "1970-01-02 00:00:00");
    EXPECT_EQ(timestamp_text(TimeUnit::Milli, -1, false), "1969-12-31 23:59:59.999");
    EXPECT_EQ(timestamp_text(TimeUnit::Nano, -1, false), "1969-12-31 23:59:59.999999999");
    for (TimeUnit unit : {TimeUnit::Second, TimeUnit::Milli, TimeUnit::Micro, TimeUnit::Nano}) {
        EXPECT_EQ(timestamp_text(unit, std::numeric_limits<std::int64_t>::max(), true), "infinity");
        EXPECT_EQ(timestamp_text(unit, -std::numeric_limits<std::int64_t>::max(), false),
                  "-infinity");
    }
}

class DuckDbValueTest : public DuckDbFixture {};

TEST_F(DuckDbValueTest, CellsPerType) {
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
