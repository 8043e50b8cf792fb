// A zoned DateTime written back on the current engine: bound as a parameter and, as old servers
// get it, inlined, both read in the column's zone.

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/member_times.h"
#include "db/clickhouse/repeated_times.h"
#include "db/clickhouse/statements.h"

namespace velmo::db::clickhouse {
namespace {

using driver::CellValue;
using driver::FilterOperator;

// Stores each instant as Unix seconds, then counts the row by its local text through two routes,
// the bound statement and the text from inline_params. Both must find the one row, so a text read
// in another zone shows up as a count of 0.
TEST(ClickHouseEngineZonedValues, BoundAndInlinedDateTimesReadInTheColumnsZone) {
    auto shared = test_chdb::Engine::shared();
    // With CI set to exactly "true" a missing engine fails the test, and elsewhere it only skips.
    // Both macros return, so the dereference below is reached only with an engine.
    if (!shared) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true") FAIL() << shared.error();
        GTEST_SKIP() << "libchdb is not installed";
    }
    test_chdb::Engine& engine = **shared;
    ASSERT_TRUE(engine.run("CREATE DATABASE IF NOT EXISTS zoned"));
    // A table left in the engine would make the CREATE fail, and a leftover row would spoil the
    // counts of 1.
    ASSERT_TRUE(engine.run("DROP TABLE IF EXISTS zoned.t"));
    ASSERT_TRUE(
        engine.run("CREATE TABLE zoned.t (id Int32, v DateTime('Asia/Kolkata'), n "
                   "Nullable(DateTime('Europe/Berlin'))) "
                   "ENGINE = MergeTree ORDER BY id"));
    // Numeric instants keep the stored values independent of text parsing. 1704047400 is
    // 2023-12-31 18:30:00 UTC, midnight at +05:30. 1711846799 is 00:59:59 UTC, 01:59:59 in Berlin,
    // the last second before the clocks jump to 03:00.
    ASSERT_TRUE(
        engine.run("INSERT INTO zoned.t VALUES (1, toDateTime(1704047400, 'Asia/Kolkata'), "
                   "toDateTime(1711846799, 'Europe/Berlin'))"));
    // Must match the CREATE TABLE above, since count_statement is handed the zones here.
    const ColumnTypes types = {{"id", "Int32"},
                               {"v", "DateTime('Asia/Kolkata')"},
                               {"n", "Nullable(DateTime('Europe/Berlin'))"}};
    struct Case {
        std::string column;
        std::string shown;
    };
    for (const Case& c : {Case{"v", "2024-01-01 00:00:00"}, Case{"n", "2024-03-31 01:59:59"}}) {
        // The operators together catch a shift either way. Midnight read as UTC would lie five and
        // a half hours after the stored instant, so Eq and Ge would count 0 while Le still counted
        // 1.
        for (const auto op : {FilterOperator::Eq, FilterOperator::Ge, FilterOperator::Le}) {
            auto statement = count_statement(
                "zoned", "t", {{c.column, {CellValue::from_date_time(c.shown)}, op}}, types);
            ASSERT_TRUE(statement);
            auto bound = engine.run(*statement);
            ASSERT_TRUE(bound) << statement->sql << "\n" << bound.error();
            EXPECT_EQ(*bound, "1\n") << statement->sql;
            const std::string inlined = inline_params(*statement);
            // The match stops at the quote that opens the zone name; the run below shows whether
            // the zone is right.
            EXPECT_NE(inlined.find("toDateTime('" + c.shown + "', '"), std::string::npos)
                << inlined;
            auto old_form = engine.run(inlined);
            ASSERT_TRUE(old_form) << inlined << "\n" << old_form.error();
            EXPECT_EQ(*old_form, "1\n") << inlined;
        }
    }
}

// The server's answer to which local times name two instants, on today's engine, where DateTime64
// exists too: the first such text of the list, or the empty text.
TEST(ClickHouseEngineZonedValues, RepeatedLocalTimesAreFound) {
    VELMO_REQUIRE_ENGINE(engine);
    struct Case {
        std::string type;
        std::vector<std::string> texts;
        std::string repeated;
    };
    // Berlin repeats 02:00:00 to 02:59:59 on 2024-10-27, so 01:59:59 and 03:00:00 occur once. St.
    // John's repeats the hour from 01:00 on 2024-11-03. Lord Howe goes back only half an hour,
    // from 02:00 to 01:30, so 01:45 is repeated and 02:15 is not. Kolkata has no clock change that
    // day.
    const std::vector<Case> cases = {
        {"DateTime('Europe/Berlin')",
         {"2024-10-27 01:59:59", "2024-10-27 02:30:00"},
         "2024-10-27 02:30:00"},
        {"Nullable(DateTime('Europe/Berlin'))", {"2024-10-27 03:00:00", "2024-03-31 03:00:00"}, ""},
        {"DateTime('Asia/Kolkata')", {"2024-10-27 02:30:00"}, ""},
        {"DateTime64(3, 'Europe/Berlin')",
         {"2024-10-27 02:00:00.000", "2024-10-27 02:59:59.999"},
         "2024-10-27 02:00:00.000"},
        {"DateTime64(6, 'America/St_Johns')",
         {"2024-11-03 01:30:00.000001"},
         "2024-11-03 01:30:00.000001"},
        {"LowCardinality(DateTime64(0, 'Australia/Lord_Howe'))",
         {"2024-04-07 01:45:00"},
         "2024-04-07 01:45:00"},
        {"DateTime64(3, 'Australia/Lord_Howe')", {"2024-04-07 02:15:00.000"}, ""},
    };
    for (const Case& c : cases) {
        const auto sql = repeated_time_query(c.type, c.texts);
        ASSERT_TRUE(sql) << c.type;
        auto answer = engine->run(*sql);
        ASSERT_TRUE(answer) << *sql << "\n" << answer.error();
        EXPECT_EQ(*answer, c.repeated + "\n") << *sql;
    }
    // Only a date-time type, bare or in the wrappers used above, gets a query here; an array is
    // refused even though its elements are DateTime.
    EXPECT_FALSE(repeated_time_query("String", {"x"}));
    EXPECT_FALSE(repeated_time_query("Array(DateTime)", {"[]"}));
}

// The DateTime members of today's composite values, in the engine's own text of them: each is
// found and asked about in its own zone, as the column's own values are.
TEST(ClickHouseEngineZonedValues, RepeatedLocalTimesInsideCompositesAreFound) {
    VELMO_REQUIRE_ENGINE(engine);
    struct Case {
        std::string type;
        std::string text;  // as the engine writes the value
        std::string repeated;
    };
    // In the map with Berlin keys the same text is also a Kolkata value, where it names one
    // instant. The NULL members and the escaped quote check that splitting the text copes with
    // them.
    const std::vector<Case> cases = {
        {"Map(String, DateTime64(3, 'Europe/Berlin'))",
         "{'a':'2024-10-27 01:59:59.000','b':'2024-10-27 02:15:00.250'}",
         "2024-10-27 02:15:00.250"},
        {"Array(LowCardinality(Nullable(DateTime('Europe/Berlin'))))",
         "[NULL,'2024-10-27 03:00:00']", ""},
        {"Tuple(at DateTime64(6, 'America/St_Johns'), note String)",
         "('2024-11-03 01:30:00.000001','it\\'s')", "2024-11-03 01:30:00.000001"},
        {"Map(DateTime('Europe/Berlin'), Array(Nullable(DateTime('Asia/Kolkata'))))",
         "{'2024-10-27 02:30:00':['2024-10-27 02:30:00',NULL]}", "2024-10-27 02:30:00"},
        {"Array(Tuple(Int32, DateTime('Australia/Lord_Howe')))",
         "[(1,'2024-04-07 02:15:00'),(2,'2024-04-07 01:45:00')]", "2024-04-07 01:45:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Bound as an edit binds it.
        Statement select;
        // bind returns the SQL text for the parameter and keeps the value in select.params, so the
        // statement must be run whole.
        select.sql = "SELECT " + select.params.bind(CellValue::from_text(c.text), c.type);
        auto shown = engine->run(select);
        ASSERT_TRUE(shown) << shown.error();
        // Proves that the text given to local_times_in below is what the engine really writes.
        EXPECT_EQ(*shown, c.text + "\n");
        const auto members = local_times_in(c.type, c.text);
        ASSERT_TRUE(members);
        std::string repeated;
        for (const MemberTime& member : *members) {
            const auto sql = repeated_time_query(member.type, {member.text});
            ASSERT_TRUE(sql) << member.type;
            auto answer = engine->run(*sql);
            ASSERT_TRUE(answer) << *sql << "\n" << answer.error();
            // A lone newline is the empty answer, meaning not repeated. The first hit is kept
            // without its newline, and the loop goes on so that every member's query is run.
            if (repeated.empty() && *answer != "\n")
                repeated = answer->substr(0, answer->size() - 1);
        }
        EXPECT_EQ(repeated, c.repeated);
    }
}

}  // namespace
}  // namespace velmo::db::clickhouse
