/*
 * Runs plan_column over type texts and checks whether a plan comes back and, for a few of them,
 * what it holds. The first test asks only yes or no for each pair of type text and server
 * calendar, and the second opens plans and checks width, scale, enum names and the zone flag. Two
 * of the calendars differ from kUtc in a single flag, so a type answered differently under one of
 * them depends on that flag.
 */
#include "db/clickhouse/native_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmo::db::clickhouse::native {
namespace {

constexpr ServerCalendar kUtc{.zone_is_utc = true, .dates = true, .old_calendar = false};
// A server outside UTC matters only to a type that names no zone: DateTime is refused here, while
// DateTime('UTC') is planned.
constexpr ServerCalendar kBerlin{.zone_is_utc = false, .dates = true, .old_calendar = false};
// With dates false even Nullable(DateTime('UTC')) is refused: a zone written in the type does not
// make up for it.
constexpr ServerCalendar kUnknownDates{.zone_is_utc = true, .dates = false, .old_calendar = false};

// Which type texts the binary reader takes: only those it shows exactly as the text answer.
TEST(ClickHouseNativeTypes, OnlyTypesShownExactlyArePlanned) {
    struct Case {
        std::string type;
        ServerCalendar calendar;
        bool planned;
    };
    const std::vector<Case> cases = {
        {"UInt64", kUtc, true},
        {" Nullable( String ) ", kUtc, true},
        {"Nullable(Nullable(String))", kUtc, false},
        {"LowCardinality(String)", kUtc, false},
        {"FixedString(16)", kUtc, true},
        {"FixedString(0)", kUtc, false},
        {"FixedString(x)", kUtc, false},
        {"DateTime", kUtc, true},
        {"DateTime", kBerlin, false},
        {"DateTime('UTC')", kBerlin, true},
        {"DateTime('Europe/Berlin')", kUtc, false},
        {"DateTime('UTC", kUtc, false},
        {"DateTime('UTC', 'UTC')", kUtc, false},
        {"DateTime64(3)", kUtc, true},
        {"DateTime64(3)", kBerlin, false},
        {"DateTime64(9, 'Etc/UTC')", kBerlin, true},
        {"DateTime64(10, 'UTC')", kUtc, false},
        {"DateTime64(3, 'Asia/Kolkata')", kUtc, false},
        {"Date", kUnknownDates, false},
        {"Nullable(DateTime('UTC'))", kUnknownDates, false},
        {"Date32", kUtc, true},
        {"Decimal(9, 2)", kUtc, false},
        {"Int256", kUtc, false},
        {"IPv6", kUtc, false},
        {"Array(UInt8)", kUtc, false},
        {"Enum8('a' = 1, 'b' = 2)", kUtc, true},
        {"Enum8('it\\'s' = 1, 'back\\\\' = -2)", kUtc, true},
        {"Enum8('a' = 1, 'b')", kUtc, false},
        {"Enum8('a = 1)", kUtc, false},
        {"Enum16()", kUtc, false},
        {"", kUtc, false},
        {"String)", kUtc, false},
    };
    // The quotes keep the empty text and the text with outer spaces readable in a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(plan_column(c.type, c.calendar).has_value(), c.planned) << "'" << c.type << "'";
}

TEST(ClickHouseNativeTypes, PlansCarryWidthScaleNamesAndZone) {
    auto fixed = plan_column("Nullable(FixedString(3))", kUtc);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(fixed->kind, ValueKind::FixedString);
    EXPECT_TRUE(fixed->nullable);
    EXPECT_EQ(fixed->width, 3u);
    // No zone is written here, so the plan marks the value as being in the server's zone.
    auto time = plan_column("DateTime64(6)", kUtc);
    ASSERT_TRUE(time);
    EXPECT_EQ(time->scale, 6u);
    EXPECT_TRUE(time->server_zone);
    EXPECT_FALSE(plan_column("DateTime('UTC')", kUtc)->server_zone);
    // Names come back unescaped and in the order declared, not by value: 1 stays ahead of -2.
    auto named = plan_column("Enum8('it\\'s' = 1, 'tab\\there' = -2)", kUtc);
    ASSERT_TRUE(named);
    ASSERT_EQ(named->enum_names.size(), 2u);
    EXPECT_EQ(named->enum_names[0].second, "it's");
    EXPECT_EQ(named->enum_names[1], (std::pair<std::int16_t, std::string>{-2, "tab\there"}));
}

}  // namespace
}  // namespace velmo::db::clickhouse::native
