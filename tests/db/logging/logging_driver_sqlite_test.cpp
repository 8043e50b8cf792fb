// The logging driver around a real SQLite driver on a throwaway file.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/statement_log.h"
#include "db/logging/logging_driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "storage/temp_folder.h"

namespace velmo::db::logging {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::FilterCondition;
using driver::FilterOperator;
using driver::GridQuery;
using driver::PageRequest;
using driver::RowEdit;
using driver::SqlLogSource;

// Runs a logging driver and the SQLite driver it wraps side by side on one temporary database
// file, and checks which statement texts end up in the shared log. Calls made through logged_
// reach SQLite and may leave entries in log_; calls made through inner_ bypass the log, so tests
// use them to check data or to get the plain answer for comparison. SetUp has to seed the file
// before the driver opens it, and TearDown lets go of the drivers before the folder. Expected
// texts are compared whole and in order, so an extra, missing or swapped entry fails a test.
class LoggingSqliteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder has to exist before path_ is worked out from it, and path_ before run_sql,
        // which opens that path.
        scratch_.emplace();
        path_ = (scratch_->path() / "test.db").string();
        // Seeding uses a separate connection that is closed again before the driver is created, so
        // none of these statements can show up in the log. The three items rows are the baseline
        // for the row counts, and the table called password exists for the test on secret texts.
        run_sql(
            "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
            "INSERT INTO items VALUES (1, 'one'), (2, 'two'), (3, 'three');"
            "CREATE TABLE password (id INTEGER PRIMARY KEY);");
        auto inner = sqlite::SqliteDriver::create(path_);
        ASSERT_TRUE(inner.has_value()) << inner.error().display();
        inner_ = *inner;
        log_ = std::make_shared<driver::StatementLog>();
        // The wrapper gets the same driver and log objects the fixture holds, so a change made
        // through logged_ is visible through inner_, and the entries it writes are visible through
        // log_.
        logged_ = make_logging_driver(inner_, log_);
    }
    // The wrapper goes first, then the driver, then the folder, so the fixture holds no driver on
    // the file when its folder is removed. Resetting an empty pointer or optional does nothing, so
    // calling this by hand and again from the framework is fine. log_ is left alone because SetUp
    // replaces it.
    void TearDown() override {
        logged_.reset();
        inner_.reset();
        scratch_.reset();
    }

    // sqlite3_exec runs several statements from one string, which is how the seed creates two
    // tables and fills one in a single call.
    void run_sql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        // The error text is copied before sqlite3_free releases it. The result is checked only
        // after the close, because a failing ASSERT returns at once and would leave the connection
        // open.
        const std::string text = message != nullptr ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text;
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& entry : driver::sql_log::snapshot(*log_)) out.push_back(entry.text);
        return out;
    }

    // Counts through inner_ so that the check itself adds no entry to the log. A failed count is
    // reported as a test failure and yields 0; ASSERT cannot be used here because the method
    // returns a value.
    std::uint64_t count_items() const {
        auto count = inner_->count_rows("main", "items", {});
        EXPECT_TRUE(count.has_value());
        return count.value_or(0);
    }

    std::optional<storage::testing::TempFolder> scratch_;
    std::string path_;
    std::shared_ptr<sqlite::SqliteDriver> inner_;
    std::shared_ptr<driver::StatementLog> log_;
    std::shared_ptr<driver::Driver> logged_;
};

struct RecordCase {
    std::string name;
    // Taking a const Driver means a case can only use the const operations of the interface.
    std::function<bool(const driver::Driver&)> call;  // answers whether the call succeeded
    // A list, because one call may record several statements: an import that empties the table
    // first leaves two entries.
    std::vector<std::string> expected;
};

TEST_F(LoggingSqliteTest, RecordsTheStatementEachOperationRuns) {
    // The apostrophe in o'ne is there to show quoting: in the recorded text the value becomes
    // 'o''ne', with the quote doubled as SQL requires. The stream case captures this object by
    // reference, so it must stay alive until the loop below has finished.
    const GridQuery filtered{
        {FilterCondition{"name", {CellValue::from_text("o'ne")}, FilterOperator::Eq}},
        std::nullopt};
    const std::vector<RecordCase> cases = {
        {"page asks one row past the page",
         [](const driver::Driver& d) {
             // The page size is 100 and the page index 2, counted from zero. The text therefore
             // has LIMIT 101, which is 100 + 1, and OFFSET 200, which is 2 * 100.
             return d.fetch_rows("main", "items", PageRequest{{}, 100, 2}).has_value();
         },
         {"SELECT * FROM \"main\".\"items\" LIMIT 101 OFFSET 200"}},
        {"count with its filter value written in",
         [](const driver::Driver& d) {
             // The filter value appears in the recorded text as a literal, not as a placeholder.
             return d
                 .count_rows(
                     "main", "items",
                     {FilterCondition{"name", {CellValue::from_text("o'ne")}, FilterOperator::Eq}})
                 .has_value();
         },
         {"SELECT COUNT(*) FROM \"main\".\"items\" WHERE \"name\" = 'o''ne'"}},
        {"unpaged stream",
         [&](const driver::Driver& d) {
             // The 10 passed here does not appear in the expected text, which has no LIMIT: a
             // stream reads the table without paging.
             return d
                 .stream_rows("main", "items", filtered, 10,
                              [](const driver::ResultSet&) { return false; })
                 .has_value();
         },
         {"SELECT * FROM \"main\".\"items\" WHERE \"name\" = 'o''ne'"}},
        {"plain statement unchanged",
         [](const driver::Driver& d) {
             // The trailing comment must survive, and the row limit of 10 must not be written into
             // the text: a statement handed to execute is logged exactly as given.
             return d.execute(std::nullopt, "SELECT 1 -- note", 10).has_value();
         },
         {"SELECT 1 -- note"}},
        {"import summary, never the rows",
         [](const driver::Driver& d) {
             // Neither 7 nor 'seven' may reach the log. The entry names the table and columns and
             // puts an ellipsis where the values would be.
             const std::vector<std::vector<CellValue>> rows = {
                 {CellValue::from_int(7), CellValue::from_text("seven")}};
             std::atomic<bool> cancel{false};
             return d
                 .import_rows(
                     "main", "items", {"id", "name"}, rows, driver::ImportOptions{},
                     [](std::uint64_t) {}, cancel)
                 .has_value();
         },
         {"-- batched import\nINSERT INTO \"main\".\"items\" (\"id\", \"name\") VALUES \u2026"}},
        {"import that empties the table first",
         [](const driver::Driver& d) {
             const std::vector<std::vector<CellValue>> rows = {
                 {CellValue::from_int(8), CellValue::from_text("eight")}};
             std::atomic<bool> cancel{false};
             driver::ImportOptions options;
             // This option puts a DELETE entry ahead of the import summary, with the same text
             // that the truncate case expects.
             options.empty_first = true;
             return d.import_rows("main", "items", {"id"}, rows, options, {}, cancel).has_value();
         },
         {"DELETE FROM \"main\".\"items\"",
          "-- batched import\nINSERT INTO \"main\".\"items\" (\"id\") VALUES \u2026"}},
        {"truncate",
         [](const driver::Driver& d) { return d.truncate_table("main", "items").has_value(); },
         {"DELETE FROM \"main\".\"items\""}},
        {"drop table",
         [](const driver::Driver& d) { return d.drop_table("main", "items").has_value(); },
         {"DROP TABLE \"main\".\"items\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp once, so the first pass throws that setup away.
        // Without the renewal, the dropped table and the entries of earlier cases would carry over
        // into later ones.
        TearDown();  // a fresh file and log for every case
        SetUp();
        // EXPECT lets the remaining cases run after a failure, and the trace above tells which
        // case it was.
        EXPECT_TRUE(c.call(*logged_));
        EXPECT_EQ(texts(), c.expected);
        for (const auto& entry : driver::sql_log::snapshot(*log_)) {
            // Calls made directly on the driver count as the application's own statements; those
            // run in a session are tagged User instead.
            EXPECT_EQ(entry.source, SqlLogSource::App);
        }
    }
}

// An account statement carries the real text and a preview with the password masked. Only the
// preview may be logged, and that must hold even when the driver refuses the change.
TEST_F(LoggingSqliteTest, AccountStatementsAreRecordedAsPreviewsOnly) {
    const std::vector<driver::AccountStatement> statements = {
        {"CREATE USER 'a' IDENTIFIED BY 's3cret'",
         "CREATE USER 'a' IDENTIFIED BY '********'",
         {"s3cret"}},
        {"GRANT SELECT ON *.* TO 'a'", "GRANT SELECT ON *.* TO 'a'", {}},
    };
    // SQLite refuses account changes; the previews are recorded before the call all the same.
    auto refused = logged_->apply_user_changes(statements);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(), "User management");
    // Both previews are present in the order given, although the call failed. The grant has no
    // secret, so its preview equals its real text.
    EXPECT_EQ(texts(), (std::vector<std::string>{"CREATE USER 'a' IDENTIFIED BY '********'",
                                                 "GRANT SELECT ON *.* TO 'a'"}));
}

// Covers the three kinds of edit in one call: the log gets one statement per edit, in order, with
// values written in.
TEST_F(LoggingSqliteTest, RecordsEachRowEditThenForwardsThemOnce) {
    const std::vector<RowEdit> edits = {
        RowEdit::insert({{"id", CellValue::from_int(4)}, {"name", CellValue::from_text("four")}}),
        RowEdit::update({{"id", CellValue::from_int(1)}}, {{"name", CellValue::null()}}),
        RowEdit::remove({{"id", CellValue::from_int(2)}}),
    };
    driver::TableKeyInfo key;
    key.primary_key = {"id"};
    auto changed = logged_->apply_row_edits("main", "items", edits, key);
    ASSERT_TRUE(changed.has_value()) << changed.error().display();
    // One row is inserted, one updated and one deleted, which makes 3 changed rows.
    EXPECT_EQ(*changed, 3u);
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "INSERT INTO \"main\".\"items\" (\"id\", \"name\") VALUES (4, 'four')",
                           "UPDATE \"main\".\"items\" SET \"name\" = NULL WHERE \"id\" = 1",
                           "DELETE FROM \"main\".\"items\" WHERE \"id\" = 2",
                       }));
    // Three seeded rows plus one insert minus one delete leaves 3. A second forwarding would try
    // to insert id 4 again, which the primary key refuses.
    EXPECT_EQ(count_items(), 3u);
}

// A text that mentions a password is left out of the log altogether instead of being masked, while
// the call itself goes through.
TEST_F(LoggingSqliteTest, KeepsTextsWithSecretsOutButStillRuns) {
    auto page = logged_->fetch_rows("main", "password", PageRequest{{}, 10, 0});
    EXPECT_TRUE(page.has_value());
    // The mixed case shows that the match ignores letter case, and that it also looks inside
    // string literals.
    auto run = logged_->execute(std::nullopt, "SELECT 'PassWord' AS x", 10);
    ASSERT_TRUE(run.has_value());
    ASSERT_NE(run->first_cell(), nullptr);
    // Only logging is affected: the caller still gets the value unaltered.
    EXPECT_EQ(run->first_cell()->payload(), "PassWord");
    EXPECT_TRUE(texts().empty());
}

// When no statement can be built there is nothing to record, and the wrapper must pass on the
// error of the driver it wraps. Both are asked the same thing and their messages compared, so the
// test does not depend on the wording.
TEST_F(LoggingSqliteTest, RefusedBuilderRecordsNothingAndReturnsTheInnerAnswer) {
    const PageRequest bad_filter{
        {{FilterCondition{"", {CellValue::from_text("")}, FilterOperator::Raw}}, std::nullopt},
        10,
        0};
    auto logged_page = logged_->fetch_rows("main", "items", bad_filter);
    auto inner_page = inner_->fetch_rows("main", "items", bad_filter);
    ASSERT_FALSE(logged_page.has_value());
    ASSERT_FALSE(inner_page.has_value());
    EXPECT_EQ(logged_page.error().display(), inner_page.error().display());

    // SQLite has no stored routines, so dropping one is refused by both drivers.
    const driver::RoutineInfo routine{"f", std::nullopt};
    auto logged_drop = logged_->drop_routine("main", routine);
    auto inner_drop = inner_->drop_routine("main", routine);
    ASSERT_FALSE(logged_drop.has_value());
    ASSERT_FALSE(inner_drop.has_value());
    EXPECT_EQ(logged_drop.error().display(), inner_drop.error().display());

    // Not ClickHouse: the dictionary reload leaves no entry either.
    EXPECT_EQ(logged_->reload_dictionary("main", "d").has_value(),
              inner_->reload_dictionary("main", "d").has_value());
    EXPECT_TRUE(texts().empty());
}

TEST_F(LoggingSqliteTest, SessionRecordsUserStatementsWithoutValues) {
    auto session = logged_->open_session({});
    ASSERT_TRUE(session.has_value()) << session.error().display();
    ASSERT_TRUE((*session)->execute("SELECT 1", {}).has_value());
    // The value 42 is bound and comes back in the result, but the recorded text keeps the question
    // mark. This differs from filters and row edits, whose values are written into the log.
    auto bound = (*session)->execute_with_params("SELECT ? AS v", {CellValue::from_int(42)}, {});
    ASSERT_TRUE(bound.has_value()) << bound.error().display();
    ASSERT_NE(bound->first_cell(), nullptr);
    EXPECT_EQ(bound->first_cell()->as_int(), 42);
    ASSERT_TRUE((*session)->execute("SELECT 'password'", {}).has_value());

    const auto entries = driver::sql_log::snapshot(*log_);
    // Three statements ran, but the one containing 'password' left no entry. ASSERT is needed
    // because the lines below index both entries.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "SELECT 1");
    EXPECT_EQ(entries[1].text, "SELECT ? AS v");
    for (const auto& entry : entries) EXPECT_EQ(entry.source, SqlLogSource::User);
}

// A driver without snapshot support calls back with a null streamer. The test accepts either
// outcome and takes its expectation from what the inner driver does.
TEST_F(LoggingSqliteTest, SnapshotStreamsAreRecordedLikeStreams) {
    int calls = 0;
    auto done = logged_->with_consistent_snapshot(
        [&](driver::SnapshotStreamer* snapshot) -> driver::DbResult<void> {
            ++calls;
            // Without a streamer there is nothing to read, and returning success keeps the outer
            // call successful.
            if (snapshot == nullptr) return {};
            auto streamed = snapshot->stream_rows("main", "items", {}, 10,
                                                  [](const driver::ResultSet&) { return false; });
            if (!streamed) return std::unexpected(streamed.error());
            return {};
        });
    ASSERT_TRUE(done.has_value()) << done.error().display();
    EXPECT_EQ(calls, 1);
    // Asks the inner driver directly which of the two outcomes applies. This callback streams
    // nothing and bypasses the wrapper, so the log stays as the first call left it.
    bool inner_has_snapshot = false;
    ASSERT_TRUE(inner_
                    ->with_consistent_snapshot(
                        [&](driver::SnapshotStreamer* snapshot) -> driver::DbResult<void> {
                            inner_has_snapshot = snapshot != nullptr;
                            return {};
                        })
                    .has_value());
    // With a snapshot, the stream is logged as a plain SELECT with no filter or LIMIT; without
    // one, the log must be empty.
    const std::vector<std::string> expected =
        inner_has_snapshot ? std::vector<std::string>{"SELECT * FROM \"main\".\"items\""}
                           : std::vector<std::string>{};
    EXPECT_EQ(texts(), expected);
}

}  // namespace
}  // namespace velmo::db::logging
