// A COPY FROM STDIN or TO STDOUT in the user's text, on every road a session or the driver runs
// it: the statement is refused with a text that says where such data goes, and the connection
// answers the next statement in the state it was in before.

#include <gtest/gtest.h>

#include "db/postgres/errors.h"
#include "db/postgres/session.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using testing::DriverTest;

struct CopyCase {
    std::string sql;
    std::string told;  // a word the refusal names
};

std::vector<CopyCase> copy_cases() {
    return {
        {"COPY t FROM STDIN", "Import"},
        {"/* a; b */ copy \"t\" (id) from stdin with (format csv) -- ;x", "Import"},
        {"COPY t FROM STDIN WITH (FORMAT binary)", "Import"},
        {"COPY t TO STDOUT", "SELECT"},
        {"COPY (SELECT ';' AS x, id FROM t) TO STDOUT WITH CSV HEADER", "SELECT"},
        {"copy t to stdout (format binary)", "Export"},
    };
}

class UnaskedCopyTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        run("CREATE TABLE " + table("t") + " (id int)");
        run("INSERT INTO " + table("t") + " VALUES (1), (2)");
    }
    std::unique_ptr<driver::QuerySession> session(bool read_only = false, bool rows_only = false) {
        driver::SessionOptions options;
        options.database = schema;
        options.read_only = read_only;
        options.rows_only = rows_only;
        auto opened = driver->open_session(options);
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }
    static void expect_answers(driver::QuerySession& s, std::string_view rows = "2") {
        auto next = s.execute("SELECT count(*) FROM t", {});
        ASSERT_TRUE(next) << next.error().display();
        ASSERT_TRUE(next->first_cell());
        EXPECT_EQ(driver::cell_display_text(*next->first_cell()), rows);
    }
};

TEST_F(UnaskedCopyTest, RefusedAndTheSessionAnswersTheNextStatement) {
    struct Road {
        std::string name;
        bool read_only;
        bool rows_only;
        std::uint64_t max_rows;
    };
    const Road roads[] = {
        {"query tab", false, false, driver::RunOptions::kNoRowLimit},
        {"statement without rows (restore)", false, false, 0},
        {"read-only session", true, false, driver::RunOptions::kNoRowLimit},
        {"rows-only session (AI reads)", true, true, 100},
    };
    for (const Road& road : roads) {
        auto s = session(road.read_only, road.rows_only);
        ASSERT_TRUE(s);
        for (const CopyCase& c : copy_cases()) {
            SCOPED_TRACE(road.name + ": " + c.sql);
            driver::RunOptions options;
            options.max_rows = road.max_rows;
            auto copied = s->execute(c.sql, options);
            ASSERT_FALSE(copied);
            // A read-only transaction refuses a COPY into a table before any data is asked.
            if (!road.read_only || c.told != "Import") {
                EXPECT_NE(copied.error().display().find(c.told), std::string::npos)
                    << copied.error().display();
            }
            EXPECT_FALSE(copied.error().is_session_lost()) << copied.error().display();
            expect_answers(*s);
            EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Idle);
        }
    }
    for (const CopyCase& c : copy_cases()) {
        SCOPED_TRACE("driver: " + c.sql);
        auto copied = driver->execute(schema, c.sql, 10);
        ASSERT_FALSE(copied);
        EXPECT_NE(copied.error().display().find(c.told), std::string::npos)
            << copied.error().display();
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "2");
    }
}

TEST_F(UnaskedCopyTest, TheUsersTransactionStaysOpenWithItsWork) {
    auto s = session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->execute("BEGIN", {}));
    ASSERT_TRUE(s->execute("INSERT INTO t VALUES (3)", {}));
    for (const CopyCase& c : copy_cases()) {
        SCOPED_TRACE(c.sql);
        auto copied = s->execute(c.sql, {});
        ASSERT_FALSE(copied);
        EXPECT_NE(copied.error().display().find(c.told), std::string::npos)
            << copied.error().display();
        EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Open);
        expect_answers(*s, "3");
    }
    auto committed = s->execute("COMMIT", {});
    ASSERT_TRUE(committed) << committed.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "3");

    // The server's own failure of a COPY stays the user's error: the transaction is aborted, as
    // the server leaves it.
    for (const auto& [sql, state] : std::vector<std::pair<std::string, std::string>>{
             {"COPY no_such_table FROM STDIN", "42P01"},
             {"COPY (SELECT 1 / (id - 3) FROM t ORDER BY id) TO STDOUT", "22012"},
         }) {
        SCOPED_TRACE(sql);
        ASSERT_TRUE(s->execute("BEGIN", {}));
        auto failed = s->execute(sql, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(sqlstate_of(failed.error()).value_or(""), state) << failed.error().display();
        auto next = s->execute("SELECT 1", {});
        ASSERT_FALSE(next);
        EXPECT_EQ(sqlstate_of(next.error()).value_or(""), "25P02") << next.error().display();
        EXPECT_TRUE(s->execute("ROLLBACK", {}));
        expect_answers(*s, "3");
    }
}

}  // namespace
}  // namespace velmo::db::postgres
