// The local times inside composite values, found along the value's type as the server writes it.

#include "db/clickhouse/member_times.h"

#include <gtest/gtest.h>

#include "db/clickhouse/repeated_times.h"

namespace velmo::db::clickhouse {
namespace {

using Found = std::vector<std::pair<std::string, std::string>>;

// Turns the times into plain pairs that can be compared and printed. None means that the text
// could not be read; an empty list means that it was read and holds no local time.
std::optional<Found> found(std::string_view type, std::string_view text) {
    const auto times = local_times_in(type, text);
    if (!times) return std::nullopt;
    Found out;
    for (const MemberTime& time : *times) out.emplace_back(time.type, time.text);
    return out;
}

TEST(ClickHouseMemberTimes, TheLocalTimesOfEachShapeAreFound) {
    const std::string berlin = "DateTime('Europe/Berlin')";
    struct Case {
        std::string type;
        std::string text;
        Found times;
    };
    // Times are expected in the order of the text, without their quotes. The type given with each
    // is the member's own, with a Nullable or LowCardinality around it but without an element name
    // such as `at`. NULL and a bare number like 1729989000 are valid members that yield nothing. A
    // map's keys count as well as its values, and a Nested value is read as an array of tuples.
    const std::vector<Case> cases = {
        {berlin, "2024-10-27 02:30:00", {{berlin, "2024-10-27 02:30:00"}}},
        {"Array(" + berlin + ")",
         "['2024-10-27 01:59:59','2024-10-27 02:30:00']",
         {{berlin, "2024-10-27 01:59:59"}, {berlin, "2024-10-27 02:30:00"}}},
        {"Array(" + berlin + ")", "[]", {}},
        {"Array(Nullable(" + berlin + "))",
         "[NULL, '2024-10-27 02:30:00', 1729989000]",
         {{"Nullable(" + berlin + ")", "2024-10-27 02:30:00"}}},
        {"Array(Array(LowCardinality(DateTime64(3, 'Europe/Berlin'))))",
         "[[],['2024-10-27 02:00:00.000']]",
         {{"LowCardinality(DateTime64(3, 'Europe/Berlin'))", "2024-10-27 02:00:00.000"}}},
        // Members of other types are passed over, whatever they hold.
        {"Tuple(String, Array(Int8), " + berlin + ")",
         "('it\\'s (x], \\'y', [1,-2], '2024-10-27 02:30:00')",
         {{berlin, "2024-10-27 02:30:00"}}},
        {"Tuple(at " + berlin + ", `the note` String)",
         "('2024-10-27 02:30:00','x')",
         {{berlin, "2024-10-27 02:30:00"}}},
        {"Tuple(" + berlin + ")", "('2024-10-27 02:30:00')", {{berlin, "2024-10-27 02:30:00"}}},
        {"Map(String, " + berlin + ")",
         "{'a':'2024-10-27 02:30:00','b:c':'2024-01-01 00:00:00'}",
         {{berlin, "2024-10-27 02:30:00"}, {berlin, "2024-01-01 00:00:00"}}},
        {"Map(DateTime, Array(Tuple(Int32, DateTime('Asia/Kolkata'))))",
         "{'2024-10-27 02:30:00':[(1,'2024-01-01 00:00:00')]}",
         {{"DateTime", "2024-10-27 02:30:00"},
          {"DateTime('Asia/Kolkata')", "2024-01-01 00:00:00"}}},
        {"Nested(id Int32, at " + berlin + ")",
         "[(1,'2024-10-27 02:30:00'),(2,'2024-10-27 03:00:00')]",
         {{berlin, "2024-10-27 02:30:00"}, {berlin, "2024-10-27 03:00:00"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.text);
        // This answer rests on the type alone, so it is true for the empty array too, where no
        // time is found.
        EXPECT_TRUE(holds_local_times(c.type));
        const auto times = found(c.type, c.text);
        ASSERT_TRUE(times);
        EXPECT_EQ(*times, c.times);
    }
    // Date and Date32 carry no time of day and do not count, at any depth.
    for (const std::string type :
         {"String", "Array(String)", "Tuple(Int32, Date)", "Map(String, Array(Date32))"})
        EXPECT_FALSE(holds_local_times(type)) << type;
}

// A text that is not one value of its type cannot be read for certain: the caller refuses it.
TEST(ClickHouseMemberTimes, TextsThatAreNotOneValueOfTheTypeAreNotRead) {
    const std::string array = "Array(DateTime('Europe/Berlin'))";
    const std::string tuple = "Tuple(Int32, DateTime('Europe/Berlin'))";
    const std::string map = "Map(String, DateTime('Europe/Berlin'))";
    // The array texts have a bracket too few, a bracket too many, a second value behind the first,
    // a time without quotes, a function call, no brackets, and nothing at all. The tuples have a
    // member too few, one too many, and the wrong kind of bracket. The maps have a key without a
    // value and a comma with no pair after it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {array, "['2024-10-27 02:30:00'"},
        {array, "['2024-10-27 02:30:00']]"},
        {array, "['2024-10-27 02:30:00'], (9, ['x'])"},
        {array, "[2024-10-27 02:30:00]"},
        {array, "[toDateTime('2024-10-27 02:30:00')]"},
        {array, "'2024-10-27 02:30:00'"},
        {array, ""},
        {tuple, "(1)"},
        {tuple, "(1, '2024-10-27 02:30:00', 3)"},
        {tuple, "['2024-10-27 02:30:00']"},
        {map, "{'a'}"},
        {map, "{'a':'2024-10-27 02:30:00',}"},
    };
    // One bad spot refuses the whole text: the first case holds a complete time before the missing
    // bracket, and still none is returned, not a partial list.
    for (const auto& [type, text] : cases)
        EXPECT_FALSE(local_times_in(type, text)) << type << " " << text;
}

// The repeated-hour check asks the server nothing about a type whose every local time is shown
// in UTC; one time elsewhere at any depth, or in the server's zone when that is not UTC, asks.
TEST(ClickHouseMemberTimes, OnlyTypesOfUtcTimesAloneGoUnasked) {
    struct Case {
        std::string type;
        bool server_utc;
        bool only_utc;
    };
    // The server's zone matters only for a time type that names no zone: plain DateTime follows
    // the flag, while DateTime('Europe/Berlin') is false even on a UTC server. Etc/UTC and Zulu
    // count as UTC, and spaces inside the parentheses change nothing. A single member in another
    // zone decides for the whole type. DateTimeish is a longer word, not a time type, so it adds
    // no zone.
    const std::vector<Case> cases = {
        {"DateTime", true, true},
        {"DateTime", false, false},
        {"DateTime('UTC')", false, true},
        {"Nullable(DateTime('Etc/UTC'))", false, true},
        {"LowCardinality(DateTime( 'UTC' ))", false, true},
        {"DateTime('Europe/Berlin')", true, false},
        {"DateTime64(3)", true, true},
        {"DateTime64(3)", false, false},
        {"DateTime64(3, 'UTC')", false, true},
        {"DateTime64(6, 'Australia/Lord_Howe')", true, false},
        {"Array(Tuple(DateTime('UTC'), DateTime('Asia/Kolkata')))", true, false},
        {"Map(String, Array(DateTime64(3, 'Zulu')))", false, true},
        {"Tuple(a DateTime('UTC'), b DateTime)", false, false},
        {"Tuple(a DateTime('UTC'), b DateTime)", true, true},
        // A time type's name inside an enum text can only add a zone to ask about.
        {"Tuple(Enum8('DateTime(\\'Europe/Berlin\\')' = 1), DateTime('UTC'))", true, false},
        {"Tuple(DateTimeish String, DateTime('UTC'))", false, true},
    };
    // A wrong true is the costly direction, since the caller then skips its question to the
    // server; a wrong false only asks once too often.
    for (const Case& c : cases)
        EXPECT_EQ(local_times_only_in_utc(c.type, c.server_utc), c.only_utc)
            << c.type << (c.server_utc ? " (server in UTC)" : "");
}

}  // namespace
}  // namespace velmo::db::clickhouse
