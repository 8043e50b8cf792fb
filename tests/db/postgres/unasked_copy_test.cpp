// A COPY FROM STDIN or TO STDOUT in the user's text, on every road a session or the driver runs
// it: a COPY FROM STDIN is refused and a COPY TO STDOUT runs with its rows not shown, each with a
// text that says where such data goes, and the connection answers the next statement in the
// state it was in before.

#include <gtest/gtest.h>

#include "db/postgres/errors.h"
#include "db/postgres/session.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using testing::DriverTest;

using Answer = std::expected<driver::QueryResult, driver::DbError>;

struct CopyCase {
    std::string sql;
    std::string told;                  // a word the refusal or the message names
    std::optional<std::uint64_t> ran;  // the rows a COPY TO STDOUT sent; none: refused
};

std::vector<CopyCase> copy_cases() {
    return {
        {"COPY t FROM STDIN", "Import", std::nullopt},
        {"/* a; b */ copy \"t\" (id) from stdin with (format csv) -- ;x", "Import", std::nullopt},
        {"COPY t FROM STDIN WITH (FORMAT binary)", "Import", std::nullopt},
        {"COPY t TO STDOUT", "SELECT", 2},
        // The header line and the binary stream's head and tail are not rows.
        {"COPY (SELECT ';' AS x, id FROM t) TO STDOUT WITH CSV HEADER", "SELECT", 2},
        {"copy t to stdout (format binary)", "Export", 2},
    };
}

// A refusal naming `told`, or a finished statement with the count of rows sent and a message
// naming `told`. `named`: whether the refusal is ours, which names the way out.
void expect_copy_answer(const CopyCase& c, const Answer& copied, bool named = true) {
    if (!c.ran) {
        ASSERT_FALSE(copied);
        if (named) {
            EXPECT_NE(copied.error().display().find(c.told), std::string::npos)
                << copied.error().display();
        }
        EXPECT_FALSE(copied.error().is_session_lost()) << copied.error().display();
        return;
    }
    ASSERT_TRUE(copied) << copied.error().display();
    ASSERT_EQ(copied->statements.size(), 1u);
    const auto* affected = std::get_if<driver::AffectedRows>(&copied->statements.front());
    ASSERT_TRUE(affected);
    EXPECT_EQ(affected->count, c.ran);
    ASSERT_FALSE(copied->messages.empty());
    EXPECT_NE(copied->messages.back().find(c.told), std::string::npos) << copied->messages.back();
}

class UnaskedCopyTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        run("CREATE TABLE " + table("t") + " (id int)");
        run("INSERT INTO " + table("t") + " VALUES (1), (2)");
    }
    std::unique_ptr<driver::QuerySession> session(bool read_only = false, bool rows_only = false) {
        return schema_session(read_only, rows_only);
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
            // A read-only transaction refuses a COPY into a table before any data is asked.
            expect_copy_answer(c, s->execute(c.sql, options), !road.read_only);
            expect_answers(*s);
            EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Idle);
        }
    }
    for (const CopyCase& c : copy_cases()) {
        SCOPED_TRACE("driver: " + c.sql);
        expect_copy_answer(c, driver->execute(schema, c.sql, 10));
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
        CopyCase in_transaction = c;
        if (c.ran) in_transaction.ran = 3;  // the transaction's row is sent too
        expect_copy_answer(in_transaction, s->execute(c.sql, {}));
        EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Open);
        expect_answers(*s, "3");
    }
    // A COPY of a data-modifying query has done its work once its rows are sent: it stays in the
    // transaction, as it commits outside one.
    const CopyCase inserts{"COPY (INSERT INTO t VALUES (4) RETURNING id) TO STDOUT", "SELECT", 1};
    expect_copy_answer(inserts, s->execute(inserts.sql, {}));
    EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Open);
    expect_answers(*s, "4");
    auto committed = s->execute("COMMIT", {});
    ASSERT_TRUE(committed) << committed.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t")), "4");
    driver::RunOptions no_rows;
    no_rows.max_rows = 0;
    for (const auto& [c, options] : std::vector<std::pair<CopyCase, driver::RunOptions>>{
             {{"COPY (INSERT INTO t VALUES (5) RETURNING id) TO STDOUT", "Export", 1}, no_rows},
             {{"COPY (DELETE FROM t WHERE id >= 4 RETURNING id) TO STDOUT", "Export", 2}, {}},
         }) {
        SCOPED_TRACE(c.sql);
        expect_copy_answer(c, s->execute(c.sql, options));
        EXPECT_EQ(s->transaction_status(), driver::TransactionStatus::Idle);
    }
    EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table("t")), "1,2,3");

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

// A statement of the user's that fails inside their transaction leaves it aborted, and with it any
// savepoint the driver took around that statement: a savepoint of the user's, named as the
// driver's might be, is still the one their ROLLBACK TO reaches, and the work after it is undone
// as the server alone would undo it. The transaction then goes on and commits.
TEST_F(UnaskedCopyTest, AUsersSavepointIsTheirsAfterTheirStatementFailed) {
    auto s = session();
    ASSERT_TRUE(s);
    const char* const failing[] = {
        "COPY (SELECT 1 / 0) TO STDOUT", "COPY no_such_table FROM STDIN",
        "COPY no_such_table TO STDOUT",
        "SELECT 1 / (id - 2) FROM t ORDER BY id",  // read through a cursor
    };
    for (const char* name : {"velmo_copy", "velmo_cursor", "velmo_prepare"}) {
        for (const char* sql : failing) {
            SCOPED_TRACE(std::string(name) + ": " + sql);
            ASSERT_TRUE(s->execute("BEGIN", {}));
            ASSERT_TRUE(s->execute("INSERT INTO t VALUES (3)", {}));
            ASSERT_TRUE(s->execute(std::string("SAVEPOINT ") + name, {}));
            ASSERT_TRUE(s->execute("INSERT INTO t VALUES (4)", {}));
            EXPECT_FALSE(s->execute(sql, {}));
            auto back = s->execute(std::string("ROLLBACK TO SAVEPOINT ") + name, {});
            ASSERT_TRUE(back) << back.error().display();
            expect_answers(*s, "3");
            auto committed = s->execute("COMMIT", {});
            ASSERT_TRUE(committed) << committed.error().display();
            EXPECT_EQ(scalar("SELECT string_agg(id::text, ',' ORDER BY id) FROM " + table("t")),
                      "1,2,3");
            run("DELETE FROM " + table("t") + " WHERE id >= 3");
        }
    }
    // Without a savepoint of the user's, the name is the server's to refuse.
    ASSERT_TRUE(s->execute("BEGIN", {}));
    EXPECT_FALSE(s->execute("COPY (SELECT 1 / 0) TO STDOUT", {}));
    for (const char* name : {"velmo_copy", "velmo_cursor"}) {
        auto back = s->execute(std::string("ROLLBACK TO SAVEPOINT ") + name, {});
        ASSERT_FALSE(back) << name;
        EXPECT_EQ(sqlstate_of(back.error()).value_or(""), "3B001") << back.error().display();
    }
    EXPECT_TRUE(s->execute("ROLLBACK", {}));
}

}  // namespace
}  // namespace velmo::db::postgres
