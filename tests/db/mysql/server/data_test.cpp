/*
 * Exercises the driver's data paths on a live MariaDB server: paged reads and counts, filters,
 * streaming, snapshots, and imports from memory or CSV. Tests create their own tables, often
 * through numbered(), act through driver_ and compare returned rows, counts or error texts.
 * Several rely on the pool holding a single idle connection: the next operation then reuses the
 * connection just used, so any session state left on it would show. Some import tests pass
 * callbacks that rebuild and count a table to checks shared from import_option_cases.h.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "db/import/import_option_cases.h"
#include "db/mysql/server/mariadb_fixture.h"
#include "storage/temp_folder.h"
#include "support/raw_filter_cases.h"
#include "transfer/csv_import/rows.h"

namespace velmo::db::mysql::testing {
namespace {

using driver::CellValue;
using driver::ResultSet;

class DataTest : public MariaDbTest {
  protected:
    // A table `id INT PRIMARY KEY, v VARCHAR(20)` holding ids 1..rows.
    std::string numbered(std::uint64_t rows) {
        // Ids run without gaps from 1 and v is 'v' followed by the id, so tests can work out page
        // starts and filter counts by arithmetic.
        const std::string t = table("rows");
        run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20))", t));
        // The recursive query yields its first row unconditionally, so zero rows must skip the
        // insert or the table would hold id 1. For rows = 3 it gives 1, then 2 and 3, and stops as
        // 3 < 3 is false. The session's iteration limit is raised first so that it does not cut
        // off the larger tables, up to 5000 rows here.
        if (rows > 0)
            run(
                fmt::format("SET SESSION max_recursive_iterations = 10000000; INSERT INTO `{}` "
                            "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT "
                            "n + 1 FROM s WHERE n < {}) SELECT n, CONCAT('v', n) FROM s",
                            t, rows));
        return t;
    }
};

// A line comment runs to the end of its line and would swallow any SQL that followed the filter
// there. MariaDB starts one with "#", or with "--" followed by whitespace, so both spellings are
// tried.
TEST_F(DataTest, RawFiltersEndingInALineCommentKeepTheStatement) {
    const std::string t = numbered(3);
    velmo::test::raw_filters_ending_in_comments_keep_the_statement(*driver_, server_.database, t, 3,
                                                                   {"-- note", "#note", "# note"});
}

TEST_F(DataTest, PagesReadOneRowMoreToKnowWhetherMoreFollow) {
    const std::string t = numbered(120);
    // The sort fixes which ids fall on which page; without it the server may return rows in any
    // order and first_id could not be predicted.
    driver::GridQuery sorted{{}, driver::SortSpec{"id", driver::SortDirection::Ascending}};
    struct Case {
        std::uint64_t page;
        std::size_t rows;
        bool more;
        std::int64_t first_id;
    };
    // With 120 rows and 50 a page, page 0 holds ids 1 to 50 and more follow. Page 2 skips 100 and
    // holds 101 to 120, with nothing after it. Page 3 would start after row 150, so it is an empty
    // page and not an error; its first_id is not compared.
    for (const Case c : {Case{0, 50, true, 1}, Case{2, 20, false, 101}, Case{3, 0, false, 0}}) {
        auto page = driver_->fetch_rows(server_.database, t, {sorted, 50, c.page});
        ASSERT_TRUE(page) << page.error().display();
        const ResultSet* rows = page->first_rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->row_count(), c.rows) << "page " << c.page;
        // For a page, truncated means that further rows exist beyond it, not that the rows
        // returned are incomplete.
        EXPECT_EQ(rows->truncated, c.more) << "page " << c.page;
        if (c.rows > 0) {
            EXPECT_EQ(rows->cell(0, 0), CellValue::from_int(c.first_id));
        }
    }
    // Gt is strict: ids 101 to 120 pass and 100 does not, which makes 20.
    auto counted = driver_->count_rows(
        server_.database, t, {{"id", {CellValue::from_int(100)}, driver::FilterOperator::Gt}});
    ASSERT_TRUE(counted) << counted.error().display();
    EXPECT_EQ(*counted, 20U);
}

// A BIT value shows as its number, so the text filters match that number's digits, not its bytes
// (53 is the byte '5').
TEST_F(DataTest, BitTextFiltersMatchTheNumberShown) {
    const std::string t = table("bits");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, b BIT(8))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 53), (2, 7)", t));
    // Rows hold 53 and 7. "3" is contained in 53 alone, and "5_" matches 53 as two characters, so
    // its NOT LIKE leaves 7. LIKE "5" must match the whole text and finds nothing; compared as
    // bytes it would have matched, because 53 is the character '5'.
    const struct {
        driver::FilterOperator op;
        const char* typed;
        std::uint64_t rows;
    } cases[] = {
        {driver::FilterOperator::Contains, "3", 1}, {driver::FilterOperator::Contains, "7", 1},
        {driver::FilterOperator::Like, "5_", 1},    {driver::FilterOperator::Like, "5", 0},
        {driver::FilterOperator::NotLike, "5_", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // The last field carries the column's type, which neither the column name nor the typed
        // text reveals.
        const driver::FilterCondition condition{
            "b", {CellValue::from_text(c.typed)}, c.op, "bit(8)"};
        auto counted = driver_->count_rows(server_.database, t, {condition});
        ASSERT_TRUE(counted) << counted.error().display();
        EXPECT_EQ(*counted, c.rows);
    }
}

// A CSV's BIT fields come in as the numbers they are typed as, an older export's 0x bytes keeping
// theirs; a field that is no number stops the import at its line, before the server stores bytes.
TEST_F(DataTest, CsvBitFieldsImportAsTheirNumbers) {
    const std::string t = table("csv_bits");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, b BIT(64))", t));
    const storage::testing::TempFolder folder;
    // Takes the path a CSV import takes: the text goes to a file, open_rows reads it back with one
    // value kind for each of the two columns, and import_rows pulls the rows one at a time. The
    // result is returned unchecked so that callers can expect success or failure.
    const auto import = [&](const std::string& bytes) {
        const auto file = folder / "bits.csv";
        {
            // The inner block closes the stream, which flushes the text to disk before open_rows
            // reads the file. Binary mode keeps the line ends as written.
            std::ofstream out(file, std::ios::binary);
            out << bytes;
        }
        auto rows = transfer::csv_import::open_rows(
            file.string(), {}, {0, 1},
            {transfer::csv_import::ValueKind::Plain,
             transfer::csv_import::value_kind_for_column(driver::kDialectMySql, "bit(64)")},
            std::make_shared<std::atomic<std::uint64_t>>(0));
        EXPECT_TRUE(rows) << (rows ? "" : rows.error());
        // Shared ownership lets the callback below keep the reader alive and still be copied, with
        // all copies advancing the same reader.
        auto source = std::make_shared<transfer::csv_import::CsvImportRows>(std::move(*rows));
        const std::atomic<bool> cancel{false};
        return driver_->import_rows(server_.database, t, {"id", "b"},
                                    driver::RowSource([source] { return source->next(); }), {}, {},
                                    cancel);
    };
    // Adding 0 makes the server give a BIT value as a number and not as raw bytes. GROUP_CONCAT
    // over no rows is NULL, which COALESCE turns into an empty text, so an empty table compares
    // equal to "".
    const auto stored = [&] {
        return single(
            fmt::format("SELECT COALESCE(GROUP_CONCAT(b + 0 ORDER BY id), '') FROM `{}`", t));
    };
    // 0x35 is 3 * 16 + 5 = 53, b'101' is 4 + 1 = 5, and the last field is 2^64 - 1, which sets all
    // 64 bits of the column.
    auto imported = import("id,b\n1,0x35\n2,b'101'\n3,53\n4,18446744073709551615\n");
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(stored(), "53,5,53,18446744073709551615");
    // Emptied so that id 1 is free again and an empty stored() below proves that the refused
    // import wrote nothing.
    run(fmt::format("DELETE FROM `{}`", t));
    for (const char* field : {"-1", "\"53\"", "five"}) {
        SCOPED_TRACE(field);
        imported = import(std::string("id,b\n1,") + field + "\n");
        ASSERT_FALSE(imported);
        EXPECT_NE(imported.error().display().find("Line 2, column b: not a number of a BIT column"),
                  std::string::npos)
            << imported.error().display();
        EXPECT_EQ(stored(), "");
    }
}

TEST_F(DataTest, BadFilterIsTheBuildersErrorAndMissingTableTheServers) {
    const std::string t = numbered(1);
    // Between is given no bounds, so the filter cannot be turned into SQL. The missing table
    // further down gets as far as the server, whose error number for it is 1146.
    auto bad =
        driver_->count_rows(server_.database, t, {{"id", {}, driver::FilterOperator::Between}});
    EXPECT_FALSE(bad);
    auto missing = driver_->fetch_rows(server_.database, t + "_none", {{}, 10, 0});
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().display().find("1146"), std::string::npos);
}

TEST_F(DataTest, StreamsInBatchesAndDeliversAnEmptyTableOnce) {
    struct Case {
        std::uint64_t rows;
        std::uint64_t batch;
        // The row count expected in each callback, in order; comparing the whole list also catches
        // an extra empty batch at the end.
        std::vector<std::size_t> calls;
    };
    // 1000 rows in batches of 100 make exactly ten calls, with no empty eleventh. 1050 rows add a
    // last batch of 50. A batch size of 0 acts as 1, so 3 rows come in three calls. An empty table
    // still makes one call with no rows.
    const Case cases[] = {
        {1000, 100, std::vector<std::size_t>(10, 100)},
        {1050, 100,
         [] {
             std::vector<std::size_t> v(10, 100);
             v.push_back(50);
             return v;
         }()},
        {3, 0, {1, 1, 1}},
        {0, 100, {0}},
    };
    for (const auto& c : cases) {
        const std::string t = numbered(c.rows);
        std::vector<std::size_t> calls;
        std::size_t columns = 0;
        auto streamed =
            driver_->stream_rows(server_.database, t, {}, c.batch, [&](const ResultSet& batch) {
                calls.push_back(batch.row_count());
                columns = batch.column_count();
                // False asks for the next batch; true would stop the stream, as the test after
                // this one does.
                return false;
            });
        ASSERT_TRUE(streamed) << streamed.error().display();
        EXPECT_EQ(*streamed, c.rows);
        EXPECT_EQ(calls, c.calls) << c.rows << " rows";
        // Holds for the empty table too: its single call carries the column list, so a consumer
        // can still write a header.
        EXPECT_EQ(columns, 2U);
    }
}

TEST_F(DataTest, StoppingAStreamKillsItsConnection) {
    const std::string t = numbered(5000);
    int calls = 0;
    // The callback asks to stop at its first batch of 100, with 4900 rows still to come. The
    // stream then reports a cancellation error instead of a partial count, and the callback must
    // not run again.
    auto streamed = driver_->stream_rows(server_.database, t, {}, 100, [&](const ResultSet&) {
        ++calls;
        return true;
    });
    ASSERT_FALSE(streamed);
    EXPECT_TRUE(streamed.error().is_cancelled());
    EXPECT_EQ(calls, 1);
}

TEST_F(DataTest, StreamWithAFilterRunsPrepared) {
    const std::string t = numbered(30);
    std::uint64_t seen = 0;
    // Ids 1 to 10 pass the filter and a batch holds at most 4, so the rows need several calls. The
    // returned total must equal the sum of the batch sizes.
    auto streamed = driver_->stream_rows(
        server_.database, t, {{{"id", {CellValue::from_int(10)}, driver::FilterOperator::Le}}, {}},
        4, [&](const ResultSet& batch) {
            seen += batch.row_count();
            return false;
        });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(*streamed, 10U);
    EXPECT_EQ(seen, 10U);
}

// A script's filtered rows are the rows the grid shows for that filter, read in the server's zone
// whatever zone the script's values are written in; their TIMESTAMP values come as UTC.
TEST_F(DataTest, AScriptsFilteredRowsAreTheGridsInTheServersZone) {
    VELMO_REQUIRE_SERVER(plain, velmo::test::MariaDbZoneServer::open());
    ASSERT_NO_FATAL_FAILURE(on_zone_server(plain));
    velmo::test::MariaDbServerZone zone(plain, "+01:00");
    // Connects only after the zone object is made: a session copies the server's global time_zone
    // when it starts, so one opened earlier would not follow a later change to it.
    const auto zoned = connect();
    ASSERT_TRUE(zoned);
    const auto& berlin = *zoned;
    const std::string t = table("zoned");
    // Clearing sql_mode lets row 3 store the zero timestamp, which a strict mode that forbids zero
    // dates would refuse. The times are written as +01:00 local time, so 10:00 is kept as 09:00
    // UTC.
    auto made = berlin.execute(
        server_.database,
        fmt::format("CREATE TABLE `{0}` (id INT PRIMARY KEY, ts TIMESTAMP NULL, fine "
                    "TIMESTAMP(3) NULL); SET SESSION sql_mode = ''; INSERT INTO `{0}` VALUES "
                    "(1, '2024-01-01 10:00:00', '2024-01-01 10:00:00.125'), (2, '2024-01-01 "
                    "11:00:00', NULL), (3, '0000-00-00 00:00:00', NULL), (4, NULL, NULL)",
                    t),
        10);
    ASSERT_TRUE(made) << made.error().display();
    using driver::FilterCondition;
    using driver::FilterOperator;
    // A Raw condition has no column; its one value is the SQL text of the condition itself.
    const auto raw = [](const char* text) {
        return FilterCondition{"", {CellValue::from_text(text)}, FilterOperator::Raw};
    };
    // These give different answers in another zone. HOUR(ts) = 11 finds row 2 in +01:00, but in
    // UTC that row's hour is 10 and nothing would match. 1704099600 is 09:00 UTC on 2024-01-01,
    // which is row 1's 10:00 local time. The last filter needs the milliseconds, as .125 is above
    // .1.
    const std::vector<FilterCondition> filters = {
        {"ts", {CellValue::from_text("2024-01-01 10:00:00")}, FilterOperator::Eq},
        {"ts", {CellValue::from_text("2024-01-01 10:30:00")}, FilterOperator::Lt},
        raw("HOUR(ts) = 11"),
        raw("ts = FROM_UNIXTIME(1704099600)"),
        raw("fine > '2024-01-01 10:00:00.1'"),
    };
    // NULL is spelled out so that it stays distinct from an empty text in the joined strings
    // below.
    const auto text_of = [](const CellValue& cell) {
        return cell.is_null() ? std::string("NULL") : driver::cell_display_text(cell);
    };
    for (const auto& filter : filters) {
        SCOPED_TRACE(text_of(filter.values[0]));
        driver::PageRequest page;
        page.page_size = 100;
        page.query.conditions = {filter};
        // Both reads share this query, sort included, so their id lists can be compared as plain
        // strings.
        page.query.sort = driver::SortSpec{"id", driver::SortDirection::Ascending};
        auto shown = berlin.fetch_rows(server_.database, t, page);
        ASSERT_TRUE(shown && shown->first_rows()) << shown.error().display();
        std::string grid;
        for (std::size_t r = 0; r < shown->first_rows()->row_count(); ++r)
            grid += text_of(shown->first_rows()->cell(r, 0)) + " ";
        std::string script;
        std::string values;
        // The grid's own query goes in unchanged; the batches are flattened into the ids, for
        // comparison with the grid, and the two timestamps, for the UTC check.
        auto streamed = berlin.stream_rows_for_script(
            server_.database, t, page.query, 100, [&](const ResultSet& batch) {
                for (std::size_t r = 0; r < batch.row_count(); ++r) {
                    script += text_of(batch.cell(r, 0)) + " ";
                    values += text_of(batch.cell(r, 1)) + "|" + text_of(batch.cell(r, 2)) + ";";
                }
                return false;
            });
        ASSERT_TRUE(streamed) << streamed.error().display();
        // Without this, a filter that matched nothing in either read would pass as two equal empty
        // strings.
        EXPECT_FALSE(grid.empty());
        EXPECT_EQ(script, grid);
        // Checked when the filter picked row 1 alone: 10:00 at +01:00 becomes 09:00 UTC, and the
        // TIMESTAMP(3) value keeps its .125, written with six digits.
        if (script == "1 ") {
            EXPECT_EQ(values, "2024-01-01 09:00:00|2024-01-01 09:00:00.125000;");
        }
    }
    // Unfiltered, every row with its UTC value, the zero value kept.
    std::string all;
    auto streamed =
        berlin.stream_rows_for_script(server_.database, t, {}, 100, [&](const ResultSet& batch) {
            for (std::size_t r = 0; r < batch.row_count(); ++r)
                all += text_of(batch.cell(r, 1)) + "|" + text_of(batch.cell(r, 2)) + ";";
            return false;
        });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(all,
              "2024-01-01 09:00:00|2024-01-01 09:00:00.125000;2024-01-01 10:00:00|NULL;0000-00-00 "
              "00:00:00|NULL;NULL|NULL;");
    // The zero value under a filter too.
    driver::GridQuery zero;
    // Matches rows 3 and 4, so the zero value and a real NULL come side by side and must not be
    // turned into each other.
    zero.conditions = {raw("id >= 3")};
    zero.sort = driver::SortSpec{"id", driver::SortDirection::Ascending};
    std::string kept;
    streamed =
        berlin.stream_rows_for_script(server_.database, t, zero, 100, [&](const ResultSet& batch) {
            for (std::size_t r = 0; r < batch.row_count(); ++r)
                kept += text_of(batch.cell(r, 1)) + ";";
            return false;
        });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(kept, "0000-00-00 00:00:00;NULL;");
}

TEST_F(DataTest, SnapshotReadsTablesInsideOneTransaction) {
    const std::string t = numbered(7);
    std::uint64_t streamed = 0;
    // The callback receives a streamer and reads through it, not through driver_, so that the read
    // belongs to the snapshot's transaction. The count leaves by the captured variable, since the
    // callback's own result carries nothing but success or an error.
    auto done = driver_->with_consistent_snapshot([&](driver::SnapshotStreamer* snapshot) {
        auto rows = snapshot->stream_rows(server_.database, t, {}, 3,
                                          [](const ResultSet&) { return false; });
        // Passes the stream's error on as the callback's result, so a failed read makes the ASSERT
        // on done print its cause.
        if (!rows) return driver::DbResult<void>(std::unexpected(rows.error()));
        streamed = *rows;
        return driver::DbResult<void>();
    });
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(streamed, 7U);
}

TEST_F(DataTest, ImportWritesBatchesInOneTransaction) {
    const std::string t = numbered(0);
    std::vector<std::vector<CellValue>> rows;
    for (int i = 1; i <= 1200; ++i)
        rows.push_back({CellValue::from_int(i), CellValue::from_text(fmt::format("r{}", i))});
    std::vector<std::uint64_t> progress;
    std::atomic<bool> cancel{false};
    auto imported = driver_->import_rows(
        server_.database, t, {"id", "v"}, rows, {}, [&](std::uint64_t n) { progress.push_back(n); },
        cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, 1200U);
    // Progress reports running totals, not batch sizes: two batches of 500 and a last one of 200.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{500, 1000, 1200}));

    // A key clash in the third batch undoes the whole import.
    std::vector<std::vector<CellValue>> again;
    // These 1000 new ids fill two batches, so the repeated id 5 is the first row of a third, after
    // the others have already been sent.
    for (int i = 2001; i <= 3000; ++i)
        again.push_back({CellValue::from_int(i), CellValue::from_text("x")});
    again.push_back({CellValue::from_int(5), CellValue::from_text("clash")});
    auto failed = driver_->import_rows(server_.database, t, {"id", "v"}, again, {}, {}, cancel);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("Duplicate entry"), std::string::npos)
        << failed.error().display();
    // Still the 1200 rows of the first import: had the two good batches been kept, the count would
    // be 2200.
    auto count = driver_->count_rows(server_.database, t, {});
    ASSERT_TRUE(count);
    EXPECT_EQ(*count, 1200U);

    // Update on conflict changes the existing row.
    driver::ImportOptions update{driver::ConflictPolicy{driver::ConflictPolicy::Update{{"id"}}}};
    std::vector<std::vector<CellValue>> one{{CellValue::from_int(5), CellValue::from_text("new")}};
    ASSERT_TRUE(driver_->import_rows(server_.database, t, {"id", "v"}, one, update, {}, cancel));
    auto value =
        driver_->execute(server_.database, fmt::format("SELECT v FROM `{}` WHERE id = 5", t), 10);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->first_cell(), CellValue::from_text("new"));

    // An empty column list is refused with the driver's own message, although the rows passed do
    // hold values.
    auto no_columns = driver_->import_rows(server_.database, t, {}, one, {}, {}, cancel);
    ASSERT_FALSE(no_columns);
    EXPECT_EQ(no_columns.error().display(), "Invalid data format: No columns selected for import");
}

TEST_F(DataTest, PooledConnectionsComeBackWithoutTheUsersState) {
    const std::string t = numbered(10);
    // One idle connection, so the next operation gets the one the user's SQL ran on.
    ASSERT_TRUE(driver_->execute(
        server_.database,
        fmt::format("SET SESSION sql_select_limit = 1; START TRANSACTION; DELETE FROM `{}`; "
                    "USE mysql",
                    t),
        10));
    // Makes sure there is exactly one connection to hand out; with a second one, the reads below
    // could pass on a session that the user's SQL never touched.
    ASSERT_EQ(driver_->pool()->idle_count(), 1U);
    auto page = driver_->fetch_rows(server_.database, t, {{}, 50, 0});
    ASSERT_TRUE(page) << page.error().display();
    EXPECT_EQ(page->first_rows()->row_count(), 10U);  // no cap, and the DELETE rolled back
    // No database is named, so the answer is whatever the pooled session currently has selected:
    // the user's USE mysql must have been undone.
    auto where = driver_->execute(std::nullopt, "SELECT DATABASE()", 10);
    ASSERT_TRUE(where);
    EXPECT_EQ(*where->first_cell(), CellValue::from_text(server_.database));
}

// A view's function (or a grid edit's trigger) may leave character_set_results: the server
// puts back the client's set after it, not that one. The view's rows after the function's first
// call come in latin1, and so would every text the next operation on the pooled connection reads.
TEST_F(DataTest, ATableTabOverAViewWhoseFunctionMovesTheResultsLeavesNextReadsRight) {
    // Two bytes in UTF-8 but the single byte E9 in latin1, so a read in the wrong character set
    // cannot compare equal. Plain ASCII text would look the same in both.
    const std::string e_acute = "\xC3\xA9";
    const std::string t = table("words");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20)) CHARACTER SET utf8mb4",
                    t));
    run(fmt::format("INSERT INTO `{}` VALUES (1, '{}')", t, e_acute));
    const std::string function = unique_name("velmo_latin_results");
    // SET without GLOBAL changes the session's variable, so the effect outlives the function call
    // and stays with the connection.
    run(
        fmt::format("CREATE FUNCTION `{}`(x INT) RETURNS INT BEGIN SET character_set_results = "
                    "latin1; RETURN x; END",
                    function));
    const std::string view = table("words_view");
    run(fmt::format("CREATE VIEW `{}` AS SELECT `{}`(id) AS id, v FROM `{}`", view, function, t));
    const std::string edited = table("edited");
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20)) CHARACTER SET utf8mb4",
                    edited));
    run(fmt::format("INSERT INTO `{}` VALUES (1, 'a')", edited));
    run(
        fmt::format("CREATE TRIGGER `{}` BEFORE UPDATE ON `{}` FOR EACH ROW SET "
                    "character_set_results = latin1",
                    unique_name("velmo_latin_trigger"), edited));
    // Reads the plain table, which calls neither the function nor the trigger, so wrong text here
    // could come only from state left on the connection. The idle count is checked first so that
    // the read gets that connection.
    const auto reads_right = [&] {
        ASSERT_EQ(driver_->pool()->idle_count(), 1U);
        auto page = driver_->fetch_rows(server_.database, t, {{}, 50, 0});
        ASSERT_TRUE(page) << page.error().display();
        ASSERT_EQ(page->first_rows()->row_count(), 1U);
        EXPECT_EQ(page->first_rows()->cell(0, 1), CellValue::from_text(e_acute));
    };
    {
        SCOPED_TRACE("a view");
        // Its own rows after the function's first call come in latin1 too.
        auto page = driver_->fetch_rows(server_.database, view, {{}, 50, 0});
        ASSERT_FALSE(page) << "rows read in latin1 shown as a success";
        // The error has to name the variable, so that the user can tell which setting the view's
        // function changed.
        EXPECT_NE(page.error().display().find("character_set_results"), std::string::npos)
            << page.error().display();
        reads_right();
        auto streamed = driver_->stream_rows(server_.database, view, {}, 10,
                                             [](const ResultSet&) { return false; });
        ASSERT_FALSE(streamed) << "an export of rows read in latin1 reported as a success";
        reads_right();
    }
    {
        SCOPED_TRACE("a grid edit");
        // Unlike reading the view, saving the edit succeeds even though its trigger switches the
        // session to latin1; the read that follows shows whether the switch was left behind.
        auto saved = driver_->apply_row_edits(
            server_.database, edited,
            {driver::RowEdit::update({{"id", CellValue::from_int(1)}},
                                     {{"v", CellValue::from_text(e_acute)}})},
            {});
        ASSERT_TRUE(saved) << saved.error().display();
        reads_right();
    }
    run(fmt::format("DROP VIEW `{}`", view));
    run(fmt::format("DROP FUNCTION `{}`", function));
}

TEST_F(DataTest, RawFiltersLeaveNothingOnThePooledConnection) {
    const std::string t = numbered(3);
    // Named locks are shared by the whole server, so a unique name keeps another session from
    // holding the same one.
    const std::string lock = unique_name("grid_lock");
    struct Case {
        const char* name;
        std::string filter;
        std::string probe;  // NULL on a connection the filter never touched
    };
    // Both filters are true for all three rows, so the counts stay at 3 while the side effect
    // happens. An unset user variable reads as NULL. IS_USED_LOCK gives the holder's connection
    // id, or NULL when the lock is free: a lock still held by the probing session would give 1, a
    // released one gives NULL.
    const std::vector<Case> cases = {
        {"user variable", "(@velmo_grid_leak := 7) IS NOT NULL", "SELECT @velmo_grid_leak"},
        {"named lock", fmt::format("GET_LOCK('{}', 0) IS NOT NULL", lock),
         fmt::format("SELECT IF(IS_USED_LOCK('{}') = CONNECTION_ID(), 1, NULL)", lock)},
    };
    for (const Case& c : cases) {
        // Page and count run as separate operations, so each has to clean up after the filter by
        // itself.
        for (const bool counting : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (counting ? " (count)" : " (page)"));
            const driver::FilterCondition raw{
                "", {CellValue::from_text(c.filter)}, driver::FilterOperator::Raw};
            if (counting) {
                auto counted = driver_->count_rows(server_.database, t, {raw});
                ASSERT_TRUE(counted) << counted.error().display();
                EXPECT_EQ(*counted, 3U);
            } else {
                auto page = driver_->fetch_rows(server_.database, t, {{{raw}, {}}, 50, 0});
                ASSERT_TRUE(page) << page.error().display();
                EXPECT_EQ(page->first_rows()->row_count(), 3U);
            }
            // With one idle connection the probe runs where the filter ran; on another session it
            // would read NULL whatever had been left behind.
            ASSERT_EQ(driver_->pool()->idle_count(), 1U);
            auto probe = driver_->execute(std::nullopt, c.probe, 10);
            ASSERT_TRUE(probe) << probe.error().display();
            EXPECT_EQ(*probe->first_cell(), CellValue::null());
        }
    }
}

TEST_F(DataTest, ExecuteSwitchesToATrimmedDatabase) {
    // The blanks around the name are dropped before the switch. An unknown name fails with the
    // server's error 1049 and not with a result from the old database.
    auto result = driver_->execute("  mysql  ", "SELECT DATABASE()", 10);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(*result->first_cell(), CellValue::from_text("mysql"));
    auto bad = driver_->execute("no_such_db_velmo", "SELECT 1", 10);
    ASSERT_FALSE(bad);
    EXPECT_NE(bad.error().display().find("1049"), std::string::npos) << bad.error().display();
}

TEST_F(DataTest, ImportOptionsSkipFailedRowsAndEmptyFirst) {
    const std::string t = table("import_options");
    import::testing::check_import_options(
        *driver_, server_.database, t,
        [&] {
            // Rebuilds the table from scratch whenever it is called, leaving one old row with id
            // 100, so what an earlier import wrote cannot affect the next check.
            run(fmt::format("DROP TABLE IF EXISTS `{}`", t));
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (100, 'old')", t));
},
        [&] {
    // A failed count reads as 0 here, so an expected count of 0 alone does not prove that the
    // table could be read.
    return driver_->count_rows(server_.database, t, {}).value_or(0); });
}  // namespace

TEST_F(DataTest, ImportEndsAtALineTheSourceCannotReadPast) {
    const std::string t = table("import_source_end");
    import::testing::check_source_that_cannot_go_on(
        *driver_, server_.database, t,
        [&] {
            // The same starting state as in the test above: one row, id 100, that was there before
            // the import.
            run(fmt::format("DROP TABLE IF EXISTS `{}`", t));
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (100, 'old')", t));
},
        [&] {
    return driver_->count_rows(server_.database, t, {}).value_or(0); });
}  // namespace velmo::db::mysql::testing

// The batches' prepared statements run again and again: after a batch that fails and is written
// row by row, the next full batches and the short last one still write every row.
TEST_F(DataTest, ImportBatchesReuseTheirStatementsAroundAFailure) {
    const std::string t = table("import_reuse");
    run(fmt::format("DROP TABLE IF EXISTS `{}`", t));
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20))", t));
    std::vector<std::vector<CellValue>> rows;
    // Row 3 repeats id 2, so 1234 rows hold 1233 distinct ids and the clash falls in the first
    // batch. At 500 rows a batch, a full batch and a short one of 234 are still to come.
    for (int i = 1; i <= 1234; ++i)
        rows.push_back({CellValue::from_int(i == 3 ? 2 : i), CellValue::from_text("r")});
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skip" : "stop");
        // Both passes import the same ids, so rows kept from the skipping pass would clash in the
        // stopping one.
        run(fmt::format("DELETE FROM `{}`", t));
        driver::ImportOptions options;
        options.skip_failed_rows = skip;
        // Passed as the cancel flag; it stays false, so the import is never asked to stop.
        const std::atomic<bool> go{false};
        auto imported =
            driver_->import_rows(server_.database, t, {"id", "v"}, rows, options, {}, go);
        // When skipping, just the repeated row is lost: 1233 written and 1 skipped make up the
        // 1234. When stopping, the same clash fails the import and leaves the table empty.
        if (skip) {
            ASSERT_TRUE(imported) << imported.error().display();
            EXPECT_EQ(imported->written, 1233u);
            EXPECT_EQ(imported->skipped, 1u);
            EXPECT_EQ(driver_->count_rows(server_.database, t, {}).value_or(0), 1233u);
        } else {
            ASSERT_FALSE(imported);
            EXPECT_EQ(driver_->count_rows(server_.database, t, {}).value_or(0), 0u);
        }
    }
}

TEST_F(DataTest, ImportUpdatingRowsAppliesRepeatedKeysInTheFilesOrder) {
    const std::string t = table("up");
    import::testing::check_repeated_keys_apply_in_order(
        *driver_, server_.database, t,
        [&] {
            // This table is created empty, and column b has the default 'kept', which a row takes
            // when an insert does not name b.
            run(fmt::format("DROP TABLE IF EXISTS `{}`", t));
    run(
        fmt::format("CREATE TABLE `{}` (n INT PRIMARY KEY, a VARCHAR(20), b VARCHAR(20) "
                    "DEFAULT 'kept')",
                    t));
},
        [&] {
    // Gives both columns of row 1 as one text, so a single comparison covers a and b. CONCAT is
    // NULL if either of them is NULL.
    return single(fmt::format("SELECT CONCAT(a, '/', b) FROM `{}` WHERE n = 1", t)); },
        [&] {
    return driver_->count_rows(server_.database, t, {}).value_or(0); }, 25000);
}

TEST_F(DataTest, ImportConflictPoliciesMeetExistingRows) {
    const std::string t = table("import_conflicts");
    import::testing::check_conflict_policies(
        *driver_, server_.database, t,
        [&] {
            // The old row with id 100 is the one to conflict with. The query passed below reads
            // its v, which tells a row left alone ('old') from one that was overwritten.
            run(fmt::format("DROP TABLE IF EXISTS `{}`", t));
    run(fmt::format("CREATE TABLE `{}` (id INT PRIMARY KEY, v VARCHAR(20))", t));
    run(fmt::format("INSERT INTO `{}` VALUES (100, 'old')", t));
},
        fmt::format("SELECT v FROM `{}` WHERE id = 100", t),
        [&] {
    return driver_->count_rows(server_.database, t, {}).value_or(0); });
}  // namespace velmo::db::mysql::testing

}  // namespace velmo::db::mysql::testing
}  // namespace velmo::db::mysql::testing
