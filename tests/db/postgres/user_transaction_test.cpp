// The user's statements in the user's transaction: an error leaves the transaction as the server
// leaves it (aborted, as psql shows it), a COMMIT the server answers with ROLLBACK is no success,
// and parameters keep the types the statement gives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "db/postgres/errors.h"
#include "db/postgres/session.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using testing::DriverTest;

class UserTransactionTest : public DriverTest {
  protected:
    std::unique_ptr<PostgresSession> session() {
        auto opened = open_session(*driver, {schema, std::nullopt});
        EXPECT_TRUE(opened) << opened.error().display();
        return opened ? std::move(*opened) : nullptr;
    }
};

TEST_F(UserTransactionTest, SelectFailingWhileItsRowsAreReadAbortsTheTransaction) {
    run("CREATE TABLE " + table("t") + " (id int)");
    run("CREATE TABLE " + table("src") + " (n int)");
    run("INSERT INTO " + table("src") + " VALUES (1), (0)");
    // Each fails only once rows are fetched: row by row, after the statement was declared.
    for (const std::string& failing : std::vector<std::string>{
             "SELECT 1 / n FROM src",
             "SELECT n::text::int / n FROM src ORDER BY n DESC",
             "WITH x AS (SELECT n FROM src) SELECT 10 % n FROM x",
         }) {
        SCOPED_TRACE(failing);
        auto s = session();
        ASSERT_TRUE(s);
        ASSERT_TRUE(s->execute("BEGIN", {}));
        ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
        auto failed = s->execute(failing, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(sqlstate_of(failed.error()).value_or(""), "22012") << failed.error().display();
        // The server aborted the transaction: the next statement is refused, and COMMIT ends it
        // as a rollback, reported as a failure.
        auto next = s->execute("SELECT 1", {});
        ASSERT_FALSE(next);
        EXPECT_EQ(sqlstate_of(next.error()).value_or(""), "25P02") << next.error().display();
        auto committed = s->execute("COMMIT", {});
        ASSERT_FALSE(committed);
        EXPECT_EQ(sqlstate_of(committed.error()).value_or(""), "25P02");
        EXPECT_NE(committed.error().display().find("rolled it back"), std::string::npos)
            << committed.error().display();
        EXPECT_FALSE(s->in_transaction());
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
    }
    // The user's own savepoint still rescues the work before it.
    auto s = session();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->execute("BEGIN", {}));
    ASSERT_TRUE(s->execute("INSERT INTO t VALUES (2)", {}));
    ASSERT_TRUE(s->execute("SAVEPOINT mine", {}));
    EXPECT_FALSE(s->execute("SELECT 1 / n FROM src", {}));
    ASSERT_TRUE(s->execute("ROLLBACK TO SAVEPOINT mine", {}));
    auto ended = s->execute("END", {});
    ASSERT_TRUE(ended) << ended.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "1");
}

// Each way of ending a failed transaction but a rollback is answered with ROLLBACK: none is a
// success, each says what was not done, and the session reports the transaction failed until then.
// With no transaction open the server answers a PREPARE with ROLLBACK too, but only warns: nothing
// had failed, so that stays a success with the warning shown.
TEST_F(UserTransactionTest, AnEndAnsweredWithRollbackFailsOnlyWhereTheTransactionHadFailed) {
    run("CREATE TABLE " + table("t") + " (id int)");
    constexpr std::uint64_t kAll = driver::RunOptions::kNoRowLimit;
    constexpr char kNoTransaction[] = "there is no transaction in progress";
    struct Case {
        std::string end;
        bool failed_first;  // else the session is idle
        std::uint64_t max_rows;
        bool fails;
        std::string said;  // in the error, or else in the statement's messages
    };
    const Case cases[] = {
        {"COMMIT", true, kAll, true, "COMMIT rolled it back"},
        {"commit work;", true, kAll, true, "COMMIT rolled it back"},
        {"/* done */ END TRANSACTION", true, kAll, true, "COMMIT rolled it back"},
        {"COMMIT AND NO CHAIN", true, kAll, true, "COMMIT rolled it back"},
        {"PREPARE TRANSACTION 'velmo_never_prepared'", true, kAll, true,
         "PREPARE TRANSACTION rolled it back"},
        {"-- undo\nprepare   transaction 'velmo_never_prepared'", true, kAll, true,
         "PREPARE TRANSACTION rolled it back"},
        {"ROLLBACK", true, kAll, false, ""},
        {"ABORT", true, kAll, false, ""},
        {"PREPARE TRANSACTION 'velmo_never_prepared'", false, kAll, false, kNoTransaction},
        {"PREPARE TRANSACTION 'velmo_never_prepared'", false, 0, false, kNoTransaction},
        {"-- undo\nprepare transaction 'velmo_never_prepared'", false, 0, false, kNoTransaction},
        {"COMMIT", false, kAll, false, kNoTransaction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end + (c.failed_first ? " (failed)" : " (idle)") +
                     (c.max_rows == 0 ? " keeping no rows" : ""));
        auto s = session();
        ASSERT_TRUE(s);
        if (c.failed_first) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
            EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Open);
            ASSERT_TRUE(s->execute("INSERT INTO t VALUES (1)", {}));
            EXPECT_FALSE(s->execute("SELECT 1 / 0", {}));
            EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Failed);
            EXPECT_TRUE(s->in_transaction());
            EXPECT_FALSE(s->execute("SELECT 1", {}));
            EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Failed);
        }
        driver::RunOptions options;
        options.max_rows = c.max_rows;
        auto ended = s->execute(c.end, options);
        if (c.fails) {
            ASSERT_FALSE(ended);
            EXPECT_EQ(sqlstate_of(ended.error()).value_or(""), "25P02");
            EXPECT_NE(ended.error().display().find(c.said), std::string::npos)
                << ended.error().display();
        } else {
            EXPECT_TRUE(ended) << ended.error().display();
            if (ended && !c.said.empty()) {
                const auto& messages = ended->messages;
                EXPECT_TRUE(std::ranges::any_of(messages, [&](const std::string& m) {
                    return m.find(c.said) != std::string::npos;
                })) << ::testing::PrintToString(messages);
            }
        }
        EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Idle);
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "0");
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM pg_prepared_xacts WHERE gid = 'velmo_never_prepared'"),
              "0");
}

TEST_F(UserTransactionTest, OnlyUntypedParametersBecomeText) {
    auto s = session();
    ASSERT_TRUE(s);
    struct Case {
        std::string sql;
        std::vector<CellValue> params;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"SELECT $1 IS NULL, $2 > 5", {CellValue::null(), CellValue::from_int(7)}, "true"},
        {"SELECT $2 > 5, $1 IS NULL", {CellValue::null(), CellValue::from_int(7)}, "true"},
        {"SELECT $1 IS NULL, $2 IS NULL, $3 + 1",
         {CellValue::from_text("a"), CellValue::null(), CellValue::from_int(41)},
         "false"},
        {"SELECT $1, $2::int * 2", {CellValue::from_text("x"), CellValue::from_int(4)}, "x"},
    };
    for (const bool in_transaction : {false, true}) {
        if (in_transaction) {
            ASSERT_TRUE(s->execute("BEGIN", {}));
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.sql + (in_transaction ? " (in a transaction)" : ""));
            auto result = s->execute_with_params(c.sql, c.params, {});
            ASSERT_TRUE(result) << result.error().display();
            EXPECT_EQ(driver::cell_display_text(*result->first_cell()), c.first);
        }
        if (in_transaction) {
            EXPECT_TRUE(s->in_transaction());
            ASSERT_TRUE(s->execute("COMMIT", {}));
        }
    }
}

}  // namespace
}  // namespace velmo::db::postgres
