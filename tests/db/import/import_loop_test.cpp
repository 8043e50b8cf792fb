/*
 * Runs import_rows from a made-up source to a writer and checks what it writes, counts, reports
 * and returns. A source yields numbered rows, the loop groups them into batches, the writer stores
 * a batch or fails, and a progress callback sees the running line count and may cancel. The first
 * argument picks the mode: true skips bad rows and goes on, false stops at the first failure. Most
 * tests write to a real in-memory SQLite table, so the summary can be held against the rows
 * stored; others use small lambdas to fail in ways SQLite would not. The last test checks
 * is_connection_level alone, which sorts errors by whether the connection itself is at fault.
 */
#include "db/import/import_loop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace velmo::db::import {
namespace {

using driver::CellValue;

// An in-memory SQLite table t (id INTEGER PRIMARY KEY, name TEXT NOT NULL) written with one
// multi-row INSERT per batch, so that one bad row fails its whole batch as a real engine does.
class SqliteTable {
  public:
    SqliteTable() {
        sqlite3* raw = nullptr;
        // EXPECT and not ASSERT, since ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
        db_.reset(raw);
        run("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL)");
    }

    // A failed ASSERT here leaves this helper but not the calling test, which runs on with the
    // failure recorded.
    void run(const std::string& sql) {
        ASSERT_EQ(sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_.get());
    }

    // Reads over the same connection that writes, so it also sees rows of a transaction that is
    // still open.
    std::int64_t count() {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_.get(), "SELECT COUNT(*) FROM t", -1, &stmt, nullptr);
        sqlite3_step(stmt);
        const std::int64_t n = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return n;
    }

    // The returned function holds a pointer to this table, so the table must outlive it and must
    // not be moved.
    BatchWriter<Row> writer() {
        return
            [this](std::span<const Row> batch) -> std::expected<std::vector<ItemFailure>, DbError> {
                // Counted before the INSERT is tried, so failed batches and single-row retries are
                // included.
                ++batches;
                batch_sizes.push_back(batch.size());
                std::string sql = "INSERT INTO t (id, name) VALUES ";
                for (std::size_t i = 0; i < batch.size(); ++i)
                    sql += i == 0 ? "(?, ?)" : ", (?, ?)";
                sqlite3_stmt* stmt = nullptr;
                if (sqlite3_prepare_v2(db_.get(), sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
                    return std::unexpected(error());
                // SQLite numbers parameters from 1, and the index runs on across rows: the second
                // row's id is parameter 3 and its name is 4. Rows must therefore have exactly two
                // cells to match the placeholders.
                int index = 1;
                for (const Row& row : batch) {
                    for (const CellValue& cell : row) {
                        if (cell.is_null()) {
                            sqlite3_bind_null(stmt, index++);
                        } else if (cell.kind() == driver::CellKind::Int) {
                            sqlite3_bind_int64(stmt, index++, cell.as_int());
                        } else {
                            // SQLITE_TRANSIENT makes SQLite take its own copy of the text, so the
                            // cell's bytes need not live until the step.
                            const std::string_view text = cell.payload();
                            sqlite3_bind_text(stmt, index++, text.data(),
                                              static_cast<int>(text.size()), SQLITE_TRANSIENT);
                        }
                    }
                }
                // A constraint failure in one row undoes the whole statement, so none of the
                // batch's rows stay. The statement is finalized before the result is looked at, so
                // it is freed on both paths.
                const int rc = sqlite3_step(stmt);
                sqlite3_finalize(stmt);
                if (rc != SQLITE_DONE) return std::unexpected(error());
                return std::vector<ItemFailure>{};
            };
    }

    int batches = 0;
    std::vector<std::size_t> batch_sizes;

  private:
    // Reads the connection's latest error, so it has to be called before more SQL runs on it. The
    // extended code tells one kind of constraint failure from another.
    DbError error() {
        return DbError::sqlite({sqlite3_extended_errcode(db_.get()), sqlite3_errmsg(db_.get())});
    }

    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    // Closes the database on any way out of a test, including the early return of a failed ASSERT.
    std::unique_ptr<sqlite3, Closer> db_;
};

// Rows 1..n with id = line; the listed lines get a NULL name and violate NOT NULL.
ItemSource<Row> rows(int n, std::vector<int> bad = {}, std::vector<int> unreadable = {}) {
    // The counter is shared so that copies of the source go on from the same line; it also lets a
    // lambda that is not mutable advance it. The line is counted before it is checked, so after an
    // unreadable line the next call moves on to the following one.
    auto line = std::make_shared<int>(0);
    return [=]() -> std::expected<std::optional<Row>, DbError> {
        // An empty optional marks the end, which is distinct from an error.
        if (*line >= n) return std::optional<Row>{};
        const int id = ++*line;
        if (std::find(unreadable.begin(), unreadable.end(), id) != unreadable.end())
            return std::unexpected(DbError::invalid_data("bad line " + std::to_string(id)));
        const bool null_name = std::find(bad.begin(), bad.end(), id) != bad.end();
        return Row{CellValue::from_int(id),
                   null_name ? CellValue::null() : CellValue::from_text("n" + std::to_string(id))};
    };
}

// Records what the loop reports and can ask it to cancel. The callback points back at this object,
// which must outlive the import.
struct Progress {
    std::vector<std::uint64_t> seen;
    std::size_t stop_at_call = 0;  // 0: never stop

    ImportProgressCheck check() {
        return [this](std::uint64_t processed) {
            // The call is recorded before the decision, so with stop_at_call = 2 the second report
            // is in the list and is the one that cancels. Later calls would cancel too.
            seen.push_back(processed);
            return stop_at_call != 0 && seen.size() >= stop_at_call;
        };
    }
};

// Limits by row count alone, with no size limit and no function to weigh rows.
ImportBatchLimits<Row> batches_of(std::size_t n) {
    return {n, 0, nullptr};
}

// With no rows, neither the writer nor the progress callback is called, not even once at the end.
TEST(ImportLoop, EmptySourceWritesNothingAndReportsNothing) {
    SqliteTable table;
    Progress progress;
    auto summary = import_rows(false, batches_of(100), rows(0), progress.check(), table.writer());
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, ImportSummary{});
    EXPECT_EQ(table.batches, 0);
    EXPECT_TRUE(progress.seen.empty());
}

TEST(ImportLoop, BatchesAreBoundedByCountAndSize) {
    struct Case {
        std::string name;
        ImportBatchLimits<Row> limits;
        std::vector<std::size_t> sizes;
    };
    // All cases import seven rows. By size, rows of weight 10 give 10, 20, 30: the third passes 25
    // and is still part of the batch, so batches hold 3, 3 and 1. In the last case a pair weighs
    // 20, far below 1000, so the count of 2 decides.
    const Case cases[] = {
        {"count", batches_of(3), {3, 3, 1}},
        {"zero acts as one", batches_of(0), {1, 1, 1, 1, 1, 1, 1}},
        // Each row weighs 10: a batch flushes once its total reaches 25.
        {"bytes", {100, 25, [](const Row&) { return std::size_t{10}; }}, {3, 3, 1}},
        {"bytes before count", {2, 1000, [](const Row&) { return std::size_t{10}; }}, {2, 2, 2, 1}},
    };
    for (const auto& c : cases) {
        SqliteTable table;
        Progress progress;
        auto summary = import_rows(false, c.limits, rows(7), progress.check(), table.writer());
        ASSERT_TRUE(summary) << c.name << ": " << summary.error().display();
        EXPECT_EQ(summary->written, 7u) << c.name;
        EXPECT_EQ(table.batch_sizes, c.sizes) << c.name;
        // One report per batch, the last of which gives the total of lines.
        EXPECT_EQ(progress.seen.size(), c.sizes.size()) << c.name;
        EXPECT_EQ(progress.seen.back(), 7u) << c.name;
        EXPECT_EQ(table.count(), 7) << c.name;
    }
}

TEST(ImportLoop, SkipModeRetriesAFailedBatchRowByRow) {
    SqliteTable table;
    Progress progress;
    auto summary =
        import_rows(true, batches_of(500), rows(500, {3}), progress.check(), table.writer());
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 499u);
    EXPECT_EQ(summary->skipped, 1u);
    ASSERT_EQ(summary->failures.size(), 1u);
    EXPECT_EQ(summary->failures[0].line, 3u);
    EXPECT_NE(summary->failures[0].message.find("NOT NULL"), std::string::npos)
        << summary->failures[0].message;
    EXPECT_FALSE(summary->cancelled);
    ASSERT_EQ(progress.seen.size(), 500u);  // once per single-row write, not again after
    EXPECT_EQ(progress.seen.front(), 1u);
    EXPECT_EQ(progress.seen.back(), 500u);
    EXPECT_EQ(table.count(), 499);
}

TEST(ImportLoop, StopModeWrapsTheFailureWithTheBatchLines) {
    SqliteTable table;
    // Without an open transaction the first 250 rows would be committed at once and the ROLLBACK
    // below could not take them back.
    table.run("BEGIN");
    Progress progress;
    auto summary =
        import_rows(false, batches_of(250), rows(500, {303}), progress.check(), table.writer());
    ASSERT_FALSE(summary);
    const std::string text = summary.error().display();
    // The bytes are a UTF-8 en dash. The literal is split after them because a hex escape takes in
    // all hex digits that follow, and would swallow the 500.
    EXPECT_TRUE(
        text.starts_with("Failed to write rows 251\xE2\x80\x93"
                         "500: "))
        << text;
    EXPECT_NE(text.find("NOT NULL"), std::string::npos) << text;
    EXPECT_EQ(progress.seen, std::vector<std::uint64_t>{250});
    table.run("ROLLBACK");  // what the driver does with an error in stop mode
    EXPECT_EQ(table.count(), 0);
}

TEST(ImportLoop, WriterItemFailures) {
    // A writer that reports single items (as a per-row engine does) rather than failing the batch.
    auto writer =
        [](std::span<const Row> batch) -> std::expected<std::vector<ItemFailure>, DbError> {
        std::vector<ItemFailure> failures;
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (batch[i][1].is_null()) failures.push_back({i, DbError::unique_violation("dup")});
        return failures;
    };
    Progress skip_progress;
    auto skipped = import_rows(true, batches_of(4), rows(8, {2, 7}), skip_progress.check(), writer);
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->written, 6u);
    EXPECT_EQ(skipped->skipped, 2u);
    EXPECT_EQ(skipped->failures,
              (std::vector<ImportFailure>{{"Unique constraint violation: dup", 2},
                                          {"Unique constraint violation: dup", 7}}));
    // One report per batch of four: rows the writer has already singled out are not retried one by
    // one.
    EXPECT_EQ(skip_progress.seen, (std::vector<std::uint64_t>{4, 8}));

    Progress stop_progress;
    // Since the writer names the row, the range in the error shrinks to that line, 7 to 7, and not
    // 5 to 8.
    auto stopped = import_rows(false, batches_of(4), rows(8, {7}), stop_progress.check(), writer);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().display(),
              "Failed to write rows 7\xE2\x80\x93"
              "7: Unique constraint violation: dup");
}

TEST(ImportLoop, OnlyTheFirstTwentyFailuresKeepTheirText) {
    SqliteTable table;
    std::vector<int> bad;
    for (int i = 1; i <= 25; ++i) bad.push_back(i * 2);
    Progress progress;
    auto summary =
        import_rows(true, batches_of(10), rows(60, bad), progress.check(), table.writer());
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->skipped, 25u);
    EXPECT_EQ(summary->written, 35u);
    ASSERT_EQ(summary->failures.size(), 20u);
    EXPECT_EQ(summary->failures.front().line, 2u);
    EXPECT_EQ(summary->failures.back().line, 40u);
    EXPECT_EQ(table.count(), 35);
}

TEST(ImportLoop, SourceErrorsCountTheirLine) {
    SqliteTable table;
    Progress progress;
    auto summary =
        import_rows(true, batches_of(5), rows(10, {8}, {7}), progress.check(), table.writer());
    ASSERT_TRUE(summary);
    // The second message is compared with itself: just its line is checked here, as the wording
    // comes from SQLite.
    EXPECT_EQ(summary->failures,
              (std::vector<ImportFailure>{{"Invalid data format: bad line 7", 7},
                                          {summary->failures.at(1).message, 8}}));
    EXPECT_EQ(summary->written, 8u);
    EXPECT_EQ(summary->skipped, 2u);

    SqliteTable stop_table;
    auto stopped =
        import_rows(false, batches_of(5), rows(10, {}, {7}), progress.check(), stop_table.writer());
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().display(), "Invalid data format: bad line 7");
}

TEST(ImportLoop, ASourceThatCannotGoOnEndsTheImportAfterWhatItGave) {
    // Rows, then a line the source cannot read past (not valid in its encoding), then rows the
    // loop must never ask for. Skip mode writes every row before it, the batch being filled
    // included, and counts the line as skipped; stop mode and a lost connection fail.
    const DbError undecodable = DbError::other("Line 8: not valid UTF-8 text.");
    const DbError lost = DbError::connection("server closed the connection");
    struct Case {
        const char* name;
        bool skip;
        std::size_t batch;
        int bad_item;
        const DbError* error;
        bool succeeds;
        std::int64_t rows_after;
    };
    const Case cases[] = {
        {"skip, a batch left half filled", true, 5, 8, &undecodable, true, 7},
        {"skip, every row still in the batch", true, 100, 8, &undecodable, true, 7},
        {"skip, the batch just written", true, 7, 8, &undecodable, true, 7},
        {"skip, the first item", true, 5, 1, &undecodable, true, 0},
        {"stop", false, 5, 8, &undecodable, false, 5},
        {"skip, a lost connection", true, 5, 8, &lost, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto asked = std::make_shared<int>(0);
        ItemSource<Row> source = [&, asked]() -> std::expected<std::optional<Row>, DbError> {
            const int id = ++*asked;
            if (id == c.bad_item) return std::unexpected(*c.error);
            // Ends the source at some point, so a loop that wrongly read on would fail the count
            // below and not run forever.
            if (id > 20) return std::optional<Row>{};
            return Row{CellValue::from_int(id), CellValue::from_text("n")};
        };
        SqliteTable table;
        Progress progress;
        auto summary =
            import_rows(c.skip, batches_of(c.batch), source, progress.check(), table.writer());
        // The failing request must be the last one made.
        EXPECT_EQ(*asked, c.bad_item);
        EXPECT_EQ(table.count(), c.rows_after);
        if (!c.succeeds) {
            ASSERT_FALSE(summary);
            // An error of the source comes back as it was, without the row range that write errors
            // get.
            EXPECT_EQ(summary.error().display(), c.error->display());
            continue;
        }
        ASSERT_TRUE(summary) << summary.error().display();
        EXPECT_EQ(summary->written, static_cast<std::uint64_t>(c.rows_after));
        EXPECT_EQ(summary->skipped, 1u);
        EXPECT_EQ(summary->failures,
                  (std::vector<ImportFailure>{
                      {c.error->display(), static_cast<std::uint64_t>(c.bad_item)}}));
        EXPECT_FALSE(summary->cancelled);
    }
}

TEST(ImportLoop, ConnectionLossEndsEvenASkippingImport) {
    auto lost_after_first =
        [calls =
             0](std::span<const Row>) mutable -> std::expected<std::vector<ItemFailure>, DbError> {
        if (++calls == 1) return std::vector<ItemFailure>{};
        return std::unexpected(DbError::session_lost("server closed the connection"));
    };
    Progress progress;
    auto summary = import_rows(true, batches_of(3), rows(9), progress.check(), lost_after_first);
    ASSERT_FALSE(summary);
    const DbError& error = summary.error();
    ASSERT_EQ(error.kind(), driver::DbErrorKind::WriteRows);
    EXPECT_EQ(error.as<DbError::WriteRows>()->first_row, 4u);
    EXPECT_EQ(error.as<DbError::WriteRows>()->last_row, 6u);
    EXPECT_TRUE(error.as<DbError::WriteRows>()->error->is_session_lost());

    // A source that loses its connection ends the import unchanged.
    auto lost_source = []() -> std::expected<std::optional<Row>, DbError> {
        return std::unexpected(DbError::connection("reset by peer"));
    };
    // The source fails at the first request, so there is no row to hand to the writer.
    auto from_source =
        import_rows(true, batches_of(3), lost_source, progress.check(), lost_after_first);
    ASSERT_FALSE(from_source);
    EXPECT_EQ(from_source.error().display(), "Connection failed: reset by peer");
}

// The batch of five fails with an ordinary error, which starts the retry. Rows 1 and 2 succeed and
// row 3 loses the connection. The range runs to 5 because rows 4 and 5 were not written either.
TEST(ImportLoop, ConnectionLossWhileRetryingRowsNamesTheRemainingLines) {
    auto writer =
        [](std::span<const Row> batch) -> std::expected<std::vector<ItemFailure>, DbError> {
        if (batch.size() > 1) return std::unexpected(DbError::query("constraint"));
        if (batch[0][0].as_int() == 3) return std::unexpected(DbError::connection("gone"));
        return std::vector<ItemFailure>{};
    };
    Progress progress;
    auto summary = import_rows(true, batches_of(5), rows(5), progress.check(), writer);
    ASSERT_FALSE(summary);
    EXPECT_EQ(summary.error().display(),
              "Failed to write rows 3\xE2\x80\x93"
              "5: Connection failed: gone");
}

TEST(ImportLoop, Cancellation) {
    {
        SqliteTable table;
        // The second report comes after the second batch, so 2 × 3 = 6 rows are stored. In skip
        // mode a cancel still gives a summary, marked as cancelled.
        Progress progress{.seen = {}, .stop_at_call = 2};
        auto summary = import_rows(true, batches_of(3), rows(9), progress.check(), table.writer());
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->cancelled);
        EXPECT_EQ(summary->written, 6u);
        EXPECT_EQ(table.count(), 6);  // what was written stays
    }
    {
        // In stop mode a cancel is an error even after the last batch.
        SqliteTable table;
        // Nine rows in threes make three reports, so the cancel comes when all the rows are
        // already written.
        Progress progress{.seen = {}, .stop_at_call = 3};
        auto summary = import_rows(false, batches_of(3), rows(9), progress.check(), table.writer());
        ASSERT_FALSE(summary);
        EXPECT_TRUE(summary.error().is_cancelled());
        EXPECT_EQ(table.batches, 3);
    }
    {
        // A cancel during the row-by-row retry finishes the flush at once.
        SqliteTable table;
        Progress progress{.seen = {}, .stop_at_call = 2};
        auto summary =
            import_rows(true, batches_of(5), rows(10, {1}), progress.check(), table.writer());
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->cancelled);
        EXPECT_EQ(summary->skipped, 1u);
        EXPECT_EQ(summary->written, 1u);
        EXPECT_EQ(table.count(), 1);
    }
    {
        // The writer's cancelled error passes through unwrapped in stop mode.
        auto writer = [](std::span<const Row>) -> std::expected<std::vector<ItemFailure>, DbError> {
            // Three rows do not fill the batch of five, so this write happens when the source
            // ends.
            return std::unexpected(DbError::cancelled());
        };
        Progress progress;
        auto summary = import_rows(false, batches_of(5), rows(3), progress.check(), writer);
        ASSERT_FALSE(summary);
        EXPECT_TRUE(summary.error().is_cancelled());
    }
}

TEST(ImportLoop, ConnectionLevelErrors) {
    using driver::MySqlError;
    using driver::PostgresError;
    struct Case {
        std::string name;
        DbError error;
        bool connection_level;
    };
    // No server report at all: the message comes from the client side, which counts as a
    // connection error.
    const PostgresError closed{std::nullopt, "server closed the connection unexpectedly", {}};
    const PostgresError server{
        PostgresError::ServerReport{"23505", "duplicate key", {}, {}}, "", {}};
    // Here the server did report, but SQLSTATE class 08 stands for connection exceptions, so the
    // code decides and not the presence of a report.
    const PostgresError admin{
        PostgresError::ServerReport{"08006", "connection failure", {}, {}}, "", {}};
    // The wrapped cases nest write_rows and change in both orders: the innermost error decides,
    // however deep it sits. A cancel is not a connection error, though it ends an import too.
    const Case cases[] = {
        {"connection", DbError::connection("x"), true},
        {"session lost", DbError::session_lost("x"), true},
        {"mysql server", DbError::mysql(MySqlError::server(1062, "23000", "dup")), false},
        {"mysql connect", DbError::mysql(MySqlError::connect_failed("h:3306", "refused")), true},
        {"mysql io", DbError::mysql(MySqlError::driver("Lost connection")), true},
        {"mysql other", DbError::mysql(MySqlError::other("odd")), false},
        {"postgres closed", DbError::postgres(closed), true},
        {"postgres server", DbError::postgres(server), false},
        {"postgres 08", DbError::postgres(admin), true},
        {"query", DbError::query("syntax"), false},
        {"cancelled", DbError::cancelled(), false},
        {"wrapped", DbError::write_rows(DbError::change(2, DbError::session_lost("x")), 1, 2),
         true},
        {"wrapped row", DbError::change(0, DbError::write_rows(DbError::query("x"), 1, 1)), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_connection_level(c.error), c.connection_level) << c.name;
}

}  // namespace
}  // namespace velmo::db::import
