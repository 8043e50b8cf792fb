// A raw grid filter is the user's own SQL: whatever it changes on the pooled client (settings, a
// role, advisory locks) must not reach the next pooled call.

#include <gtest/gtest.h>

#include "driver_fixture.h"
#include "support/raw_filter_cases.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using testing::DriverTest;

// Each test starts with a two-row table t, sends a raw filter through the driver, then asks the
// next pooled client what state it sees.
class PoolResetTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // ASSERT and GTEST_SKIP leave only the function they stand in, so the base SetUp returns
        // here normally after either; without this check the table statements would run
        // regardless.
        if (HasFatalFailure() || IsSkipped()) return;
        run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, v text)");
        run("INSERT INTO " + table("t") + " VALUES (1, 'a'), (2, 'b')");
    }

    // The probe on the next pooled client (the pool hands out the last client returned).
    std::string next_pooled(const std::string& probe) {
        auto rows = query_text_list(*driver, probe);
        EXPECT_TRUE(rows) << rows.error().display();
        // A failed or empty probe yields a text no case expects, so the caller's comparison fails
        // too.
        return rows && !rows->empty() ? rows->front() : "<none>";
    }
};

TEST_F(PoolResetTest, RawFiltersLeaveNothingOnThePooledClient) {
    struct Case {
        const char* name;
        std::string filter;
        std::string probe;
        std::string fresh;  // what the probe answers on a new client
    };
    // set_config returns the value it set, so IS NOT NULL holds for both rows and no row is
    // filtered out. Its third argument, false, makes the setting outlast the transaction; with
    // true it could vanish by itself and the probe would prove nothing. The advisory lock is also
    // held by the session, and stacks when taken once per row.
    const std::vector<Case> cases = {
        {"role", "set_config('role', 'pg_monitor', false) IS NOT NULL", "SELECT current_user",
         server.user},
        {"read-only default",
         "set_config('default_transaction_read_only', 'on', false) IS NOT NULL",
         "SHOW default_transaction_read_only", "off"},
        {"statement timeout", "set_config('statement_timeout', '12345', false) IS NOT NULL",
         "SHOW statement_timeout", "0"},
        {"search path", "set_config('search_path', 'pg_catalog', false) IS NOT NULL",
         "SHOW search_path", "\"$user\", public"},
        {"advisory lock", "pg_advisory_lock(424242) IS NOT NULL",
         "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = pg_backend_pid()",
         "0"},
    };
    for (const Case& c : cases) {
        for (const bool counting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (counting ? " (count)" : " (page)"));
            const driver::FilterCondition raw{
                "", {CellValue::from_text(c.filter)}, driver::FilterOperator::Raw};
            if (counting) {
                auto counted = driver->count_rows(schema, "t", {raw});
                ASSERT_TRUE(counted) << counted.error().display();
                EXPECT_EQ(*counted, 2u);
            } else {
                driver::PageRequest page;
                page.page_size = 10;
                page.query.conditions = {raw};
                auto rows = driver->fetch_rows(schema, "t", page);
                ASSERT_TRUE(rows) << rows.error().display();
                EXPECT_EQ(rows->first_rows()->row_count(), 2u);
            }
            // Must directly follow the filtered call: another driver call in between could take
            // the client first.
            EXPECT_EQ(next_pooled(c.probe), c.fresh);
        }
    }
    // A row edit after the read-only filter still writes.
    const driver::FilterCondition read_only{
        "",
        {CellValue::from_text(
            "set_config('default_transaction_read_only', 'on', false) IS NOT NULL")},
        driver::FilterOperator::Raw};
    ASSERT_TRUE(driver->count_rows(schema, "t", {read_only}));
    // A client still defaulting to read-only transactions would have this UPDATE refused by the
    // server.
    auto written = driver->execute(std::nullopt, "UPDATE " + table("t") + " SET v = 'c'", 0);
    EXPECT_TRUE(written) << written.error().display();
}

// In SQL a -- comment runs to the end of its line, so it would swallow anything the statement puts
// after the filter there, such as a closing bracket.
TEST_F(PoolResetTest, RawFiltersEndingInALineCommentKeepTheStatement) {
    velmo::test::raw_filters_ending_in_comments_keep_the_statement(*driver, schema, "t", 2);
}

}  // namespace
}  // namespace velmo::db::postgres
