/*
 * Runs the driver's table operations against a real DuckDB file: paging, filtering, streaming,
 * importing, row edits and table copies. The tests build their tables through run, call the
 * driver, and often read the table back with query or count_rows, so stored data is checked and
 * not only the returned value. Some tests instead hand the driver, a table name and small
 * callbacks to shared checks. The import calls written out here share one shape: target columns,
 * rows of cells, options, a progress callback that may be empty, and a cancel flag that stays
 * false.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "db/driver/table_copy_run.h"
#include "db/import/import_option_cases.h"
#include "duckdb_fixture.h"
#include "support/changed_table_reads.h"
#include "support/raw_filter_cases.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::duckdb {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::RowEdit;
using testing::DuckDbFixture;

// The inherited SetUp gives every test its own database file, so several tests can create a table
// named t without clashing.
class DuckDbDataTest : public DuckDbFixture {};

TEST_F(DuckDbDataTest, PagesReportWhetherMoreRowsExist) {
    run("CREATE TABLE hundred AS SELECT range AS id FROM range(100);"
        "CREATE TABLE more AS SELECT range AS id FROM range(101)");
    struct Case {
        std::string table;
        std::uint64_t page;
        std::size_t rows;
        bool more;
    };
    // Pages count from zero. With 100 rows a page, the 100-row table fills page 0 exactly and must
    // not claim more; the 101-row table fills page 0, flags more, and leaves one row for page 1.
    const Case cases[] = {
        {"hundred", 0, 100, false}, {"more", 0, 100, true}, {"more", 1, 1, false}};
    for (const Case& c : cases) {
        driver::PageRequest request;
        request.page_size = 100;
        request.page = c.page;
        auto page = driver_->fetch_rows("main", c.table, request);
        // Both the call and its result set are checked here, because the lines below dereference
        // first_rows().
        ASSERT_TRUE(page && page->first_rows()) << c.table;
        EXPECT_EQ(page->first_rows()->row_count(), c.rows) << c.table;
        EXPECT_EQ(page->first_rows()->truncated, c.more) << c.table;
    }
    // An empty filter counts the whole table, whatever the page size was.
    EXPECT_EQ(driver_->count_rows("main", "more", {}).value(), 101u);
}

// A query tab's session is a connection of its own; it changes the table the driver reads.
TEST_F(DuckDbDataTest, ATableChangedInASessionReadsWithItsColumnsOfNow) {
    velmo::test::reads_follow_a_changed_table({
        .create =
            [&](const std::string& text) {
                // The type name is spliced in as SQL, so note and tail both take it. Dropping the
                // table first lets this callback run again with another type.
                run("DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER, note " + text + ", tail " +
                    text + "); INSERT INTO t VALUES (1, 'x', 'z')");
            },
        .driver = [&]() -> const driver::Driver& { return *driver_; },
        .change_elsewhere =
            [&](const std::string& sql) {
                // The session lives only as long as this callback. A failed ASSERT leaves the
                // lambda, not the whole test, and compiles here only because the lambda returns
                // nothing.
                auto session = driver_->open_session({});
                ASSERT_TRUE(session) << session.error().display();
                auto changed = (*session)->execute(sql, {});
                ASSERT_TRUE(changed) << changed.error().display();
            },
        .text_type = "VARCHAR",
    });
}

TEST_F(DuckDbDataTest, RawFiltersEndingInALineCommentKeepTheStatement) {
    // range starts at 0, so the ids are 1, 2 and 3; the last argument below is this row count.
    run("CREATE TABLE commented AS SELECT range + 1 AS id FROM range(3)");
    velmo::test::raw_filters_ending_in_comments_keep_the_statement(*driver_, "main", "commented",
                                                                   3);
}

// A value typed as text into a filter on a FLOAT column compares as a FLOAT, which its digits
// as a double never equal.
TEST_F(DuckDbDataTest, TypedFiltersOnFloatColumnsFindTheirRows) {
    run("CREATE TABLE singles (id INTEGER, v FLOAT)");
    // The FLOAT nearest 0.1 widens to about 0.1000000015, which no longer equals the DOUBLE 0.1.
    // Near 123456 a FLOAT moves in steps of 1/128, so 123456.789 and 123456.79 both become
    // 123456.7890625; that is why the shorter text finds row 3.
    run("INSERT INTO singles VALUES (1, 0.1), (2, -0.3), (3, 123456.789), (4, 1.5)");
    using driver::FilterOperator;
    const auto text = [](std::string_view value) { return CellValue::from_text(value); };
    // The ordering cases depend on the cast too. Compared as DOUBLE, row 1 would lie just above
    // 0.1, so Gt would count 3 and Le only 1. Between includes both ends and must return the rows
    // holding -0.3 and 0.1.
    const struct {
        FilterOperator op;
        std::vector<CellValue> values;
        std::uint64_t count;
    } cases[] = {{FilterOperator::Eq, {text("0.1")}, 1},
                 {FilterOperator::Eq, {text("123456.79")}, 1},
                 {FilterOperator::Ne, {text("0.1")}, 3},
                 {FilterOperator::Le, {text("0.1")}, 2},
                 {FilterOperator::Gt, {text("0.1")}, 2},
                 {FilterOperator::In, {text("0.1"), text("1.5")}, 2},
                 {FilterOperator::Between, {text("-0.3"), text("0.1")}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(driver::filter_operator_name(c.op));
        // The condition carries the column's type name beside the typed texts.
        const std::vector<driver::FilterCondition> filter{{"v", c.values, c.op, "FLOAT"}};
        const auto count = driver_->count_rows("main", "singles", filter);
        ASSERT_TRUE(count) << count.error().display();
        EXPECT_EQ(*count, c.count);
    }
}

TEST_F(DuckDbDataTest, StreamsInBatchesAndStopsOnRequest) {
    run("CREATE TABLE empty (id INTEGER); CREATE TABLE four AS SELECT range AS id FROM range(4)");
    struct Case {
        std::string table;
        std::uint64_t batch_size;
        std::vector<std::size_t> batches;
    };
    // An empty table still delivers one batch, with no rows. A batch size of 0 behaves as 1. Four
    // rows in batches of 2 end without an extra empty batch, and in batches of 3 they end with a
    // short one.
    const Case cases[] = {
        {"empty", 10, {0}},
        {"four", 0, {1, 1, 1, 1}},
        {"four", 2, {2, 2}},
        {"four", 3, {3, 1}},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> seen;
        auto delivered = driver_->stream_rows("main", c.table, {}, c.batch_size,
                                              [&](const driver::ResultSet& batch) {
                                                  // The column is present even in the batch that has
                                                  // no rows.
                                                  EXPECT_EQ(batch.column_count(), 1u);
                                                  seen.push_back(batch.row_count());
                                                  // False asks for the next batch; true ends the
                                                  // stream, as the last call in this test does.
                                                  return false;
                                              });
        ASSERT_TRUE(delivered) << c.table;
        EXPECT_EQ(seen, c.batches) << c.table << " " << c.batch_size;
    }
    // A stop asked for by the callback comes back as an error marked cancelled, so a caller must
    // test is_cancelled() to tell it from a real failure.
    auto stopped =
        driver_->stream_rows("main", "four", {}, 1, [](const driver::ResultSet&) { return true; });
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().is_cancelled());
}

TEST_F(DuckDbDataTest, ImportWritesAllRowsOrNone) {
    run("CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR)");
    std::vector<std::vector<CellValue>> rows;
    for (int i = 0; i < 20000; ++i)
        rows.push_back({CellValue::from_int(i), CellValue::from_text("n" + std::to_string(i))});
    std::atomic<bool> cancel{false};
    std::vector<std::uint64_t> progress;
    auto written = driver_->import_rows(
        "main", "t", {"id", "name"}, rows, {}, [&](std::uint64_t n) { progress.push_back(n); },
        cancel);
    ASSERT_TRUE(written) << written.error().display();
    EXPECT_EQ(written->written, 20000u);
    // Progress reports the running total after each batch, not the batch's size: 8192, then 16384,
    // then the remaining 3616 rows bring it to 20000.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{8192, 16384, 20000}));
    // The ids 0 to 19999 add up to 19999 * 20000 / 2 = 199990000. max(name) compares text, so
    // n9999 beats n19999.
    EXPECT_EQ(query("SELECT count(*) || ' ' || sum(id) || ' ' || max(name) FROM t").cell(0, 0),
              CellValue::from_text("20000 199990000 n9999"));

    // A key clash in the third batch undoes the first two batches as well.
    std::vector<std::vector<CellValue>> clash;
    // These 20000 keys are all new to the table; only the row added after the loop, number 20001,
    // repeats a stored key. It falls in the third batch, which starts at row 16385.
    for (int i = 30000; i < 50000; ++i)
        clash.push_back({CellValue::from_int(i), CellValue::null()});
    clash.push_back({CellValue::from_int(1), CellValue::null()});
    auto refused = driver_->import_rows("main", "t", {"id", "name"}, clash, {}, {}, cancel);
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix, which leaves the rest of the message to the
    // engine. The row range names the failing batch, counted from 1.
    EXPECT_EQ(refused.error().display().rfind("Failed to write rows 16385\u201320001: ", 0), 0u)
        << refused.error().display();
    // Had the first two batches stayed, the count would be 36384.
    EXPECT_EQ(driver_->count_rows("main", "t", {}).value(), 20000u);

    // With id as the conflict key, the incoming row for id 1 overwrites the stored name n1 instead
    // of failing on the primary key.
    driver::ImportOptions update{driver::ConflictPolicy{driver::ConflictPolicy::Update{{"id"}}}};
    std::vector<std::vector<CellValue>> changed{
        {CellValue::from_int(1), CellValue::from_text("new")}};
    ASSERT_TRUE(driver_->import_rows("main", "t", {"id", "name"}, changed, update, {}, cancel));
    EXPECT_EQ(query("SELECT name FROM t WHERE id = 1").cell(0, 0), CellValue::from_text("new"));
    // An empty column list is refused with its own message, although a row is supplied.
    EXPECT_EQ(driver_->import_rows("main", "t", {}, changed, {}, {}, cancel).error().display(),
              "Invalid data format: No columns selected for import");
}

// "Update existing rows" applies the file's lines in order wherever the batches end.
TEST_F(DuckDbDataTest, ImportUpdatingRowsAppliesRepeatedKeysInTheFilesOrder) {
    import::testing::check_repeated_keys_apply_in_order(
        *driver_, "main", "up",
        [&] {
            run("DROP TABLE IF EXISTS up; CREATE TABLE up (n INTEGER PRIMARY KEY, a VARCHAR, "
                "b VARCHAR DEFAULT 'kept')");
},
        [&] {
    const CellValue cell = query("SELECT a || '/' || b FROM up WHERE n = 1").cell(0, 0);
    // Joining with || gives NULL when either side is NULL. Such a cell holds no text, so the
    // callback answers "?" and the comparison fails visibly.
    return cell.holds_text() ? std::string(cell.payload()) : std::string("?");
        },
        [&] {
    return driver_->count_rows("main", "up", {}).value_or(0); }, 9001);
}  // namespace

// A file's cells arrive as texts and bytes: each reaches its typed column as the engine casts it,
// bytes stay exact, and a column whose cells mix kinds within one batch still lands.
TEST_F(DuckDbDataTest, ImportCastsTextsIntoTypedColumnsAndKeepsBytes) {
    run("CREATE TABLE typed (id BIGINT PRIMARY KEY, r DOUBLE, \"at\" TIMESTAMP, flag BOOLEAN, "
        "total DECIMAL(10,2), day DATE, raw BLOB, note VARCHAR)");
    // The length is passed because the data begins with a zero byte, at which a plain C string
    // would end. The six bytes appear below as 00FFCAFE275C.
    const std::string bytes("\x00\xff\xca\xfe'\\", 6);
    const auto text = [](const char* t) { return CellValue::from_text(t); };
    // The rows mix cell kinds within a column: id is text, then an integer, then text again. The
    // last row has two cells for eight columns, and the columns it leaves out are stored as NULL.
    const std::vector<std::vector<CellValue>> rows = {
        {text("1"), text("0.25"), text("2024-05-17 10:22:31"), text("true"), text("12.50"),
         text("2024-02-29"), CellValue::from_bytes(bytes), text("a, \"quoted\" note")},
        {CellValue::from_int(2), CellValue::from_float(-1.5), CellValue::null(), text("false"),
         CellValue::from_int(7), CellValue::null(), CellValue::null(), CellValue::from_int(42)},
        {text("3"), text("1e3")},
    };
    driver::ImportOptions options;
    std::atomic<bool> cancel{false};
    auto imported = driver_->import_rows("main", "typed",
                                         {"id", "r", "at", "flag", "total", "day", "raw", "note"},
                                         rows, options, {}, cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, 3u);
    // concat_ws leaves NULLs out, so row 2 shows no timestamp, day or raw value and its fields
    // move left. The two IS NULL flags at the end tell a missing raw or note from one that was
    // merely dropped from the text. Casting also shows here: integer 7 becomes 7.00 and 1e3
    // becomes 1000.0.
    const auto rendered = query(
        "SELECT string_agg(concat_ws('|', id, r, \"at\", flag, total, day, hex(raw), note, "
        "raw IS NULL, note IS NULL), ';' ORDER BY id) FROM typed");
    EXPECT_EQ(rendered.cell(0, 0),
              CellValue::from_text("1|0.25|2024-05-17 10:22:31|true|12.50|2024-02-29|00FFCAFE275C|"
                                   "a, \"quoted\" note|false|false;"
                                   "2|-1.5|false|7.00|42|true|false;"
                                   "3|1000.0|true|true"));
}

// The staged rows' relation is named as the engine names it; a table of that very name is still

// A batch of values already of their columns' kinds is staged in pieces: NULLs and short rows of
// one piece stay in their own rows, every kind lands exact.
TEST_F(DuckDbDataTest, ImportKeepsEveryValueAcrossTheBatchsPieces) {
    run("CREATE TABLE kinds (id BIGINT PRIMARY KEY, u UBIGINT, r DOUBLE, raw BLOB, note VARCHAR)");
    const std::string bytes("\x00\xff'\\", 4);
    std::vector<std::vector<CellValue>> rows;
    std::uint64_t nulls = 0;
    for (int i = 0; i < 5000; ++i) {
        // Every seventh row, starting with row 3, carries only its id, so its other four columns
        // must be NULL. That makes 714 short rows among the 5000.
        if (i % 7 == 3) {
            rows.push_back({CellValue::from_int(i)});
            ++nulls;
            continue;
        }
        // The number is the largest unsigned 64-bit value, which a signed 64-bit path could not
        // hold. The first 100 full rows carry an explicit NULL there instead, which must read back
        // like a cell left out.
        rows.push_back({CellValue::from_int(i),
                        i < 100 ? CellValue::null() : CellValue::from_uint(18446744073709551615u),
                        CellValue::from_float(i + 0.25), CellValue::from_bytes(bytes),
                        CellValue::from_text("note of row " + std::to_string(i))});
    }
    std::atomic<bool> cancel{false};
    auto imported = driver_->import_rows("main", "kinds", {"id", "u", "r", "raw", "note"}, rows, {},
                                         {}, cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    // The first two counts are the expected NULLs. The other four count values that are present
    // but wrong; note and r are compared with the row's own id, so a value that slipped into a
    // neighbouring row would be counted.
    const auto summary = query(
        "SELECT concat_ws('|', count(*) FILTER (u IS NULL), count(*) FILTER (r IS NULL), "
        "count(*) FILTER (hex(raw) IS DISTINCT FROM '00FF275C' AND raw IS NOT NULL), "
        "count(*) FILTER (note IS DISTINCT FROM 'note of row ' || id AND note IS NOT NULL), "
        "count(*) FILTER (r IS DISTINCT FROM id::DOUBLE + 0.25 AND r IS NOT NULL), "
        "count(*) FILTER (u IS DISTINCT FROM 18446744073709551615 AND u IS NOT NULL)) FROM kinds");
    // Rows that are both short and below 100 would be counted twice. There are 14 of them (3, 10,
    // up to 94), so u has 714 + 100 - 14 = 800 NULLs while r has 714.
    std::uint64_t short_below_100 = 0;
    for (int i = 0; i < 100; ++i) short_below_100 += i % 7 == 3 ? 1 : 0;
    EXPECT_EQ(summary.cell(0, 0),
              CellValue::from_text(std::to_string(nulls + 100 - short_below_100) + "|" +
                                   std::to_string(nulls) + "|0|0|0|0"));
}
// A text that is not UTF-8 is refused whether its batch is staged in column pieces (every cell a
// text) or value by value (a number among them), never written as NULL.
TEST_F(DuckDbDataTest, ImportRefusesATextThatIsNotUtf8HoweverItsBatchIsStaged) {
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. The length covers the four characters of
    // "bad " and these two bytes.
    const CellValue bad = CellValue::from_text(std::string("bad \xff\xfe", 6));
    for (const bool by_value : {false, true}) {
        for (const bool skip : {false, true}) {
            SCOPED_TRACE(std::string(by_value ? "by value" : "in pieces") +
                         (skip ? ", skip" : ", stop"));
            // The table is made anew for each of the four combinations, so the counts below start
            // from zero.
            run("DROP TABLE IF EXISTS notes; CREATE TABLE notes (id INTEGER, note VARCHAR)");
            // Only the last note differs between the two forms: an integer there makes the batch
            // mixed, while text keeps every cell a text. The bad row stands between two good ones.
            const std::vector<std::vector<CellValue>> rows = {
                {CellValue::from_text("1"), CellValue::from_text("fine")},
                {CellValue::from_text("2"), bad},
                {CellValue::from_text("3"),
                 by_value ? CellValue::from_int(3) : CellValue::from_text("3")},
            };
            driver::ImportOptions options;
            options.skip_failed_rows = skip;
            std::atomic<bool> cancel{false};
            auto imported =
                driver_->import_rows("main", "notes", {"id", "note"}, rows, options, {}, cancel);
            if (skip) {
                ASSERT_TRUE(imported) << imported.error().display();
                EXPECT_EQ(imported->written, 2u);
                ASSERT_EQ(imported->failures.size(), 1u);
                EXPECT_EQ(imported->failures[0].line, 2u);
            } else {
                EXPECT_FALSE(imported);
            }
            // Row counts alone would not show a bad text stored as NULL, so this is checked
            // separately.
            EXPECT_EQ(query("SELECT count(*) FROM notes WHERE note IS NULL").cell(0, 0),
                      CellValue::from_int(0));
            EXPECT_EQ(driver_->count_rows("main", "notes", {}).value(), skip ? 2u : 0u);
        }
    }
}

// the target.
TEST_F(DuckDbDataTest, ImportIntoATableNamedAsTheStagedRows) {
    run("CREATE TABLE appended_data (id INTEGER, v VARCHAR); INSERT INTO appended_data VALUES "
        "(100, "
        "'old')");
    std::atomic<bool> cancel{false};
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_text("1"), CellValue::from_text("new")}};
    auto imported =
        driver_->import_rows("main", "appended_data", {"id", "v"}, rows, {}, {}, cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    // The old row must survive and the new one must arrive. Ordering by id puts 1 before 100.
    EXPECT_EQ(query("SELECT string_agg(id || v, ',' ORDER BY id) FROM appended_data").cell(0, 0),
              CellValue::from_text("1new,100old"));
}

// Skip mode: a value the column refuses costs only its own row, wherever it stands in a batch,
// and the refused rows are named in file order.
TEST_F(DuckDbDataTest, ImportSkipsOnlyTheRowsTheColumnsRefuse) {
    // With batches of 8192 rows, 8192 ends the first batch and 8193 starts the second. The other
    // positions are the first and last rows, two neighbours, and one in the middle of a batch. The
    // empty list checks that an import without bad rows reports nothing.
    const std::vector<std::vector<std::uint64_t>> cases = {
        {3000}, {1, 8192, 8193, 9001, 9002, 10000}, {}};
    for (const auto& bad : cases) {
        SCOPED_TRACE(::testing::PrintToString(bad));
        run("DROP TABLE IF EXISTS counted; CREATE TABLE counted (id BIGINT PRIMARY KEY, n "
            "INTEGER)");
        std::vector<std::vector<CellValue>> rows;
        // Counting from 1 makes i equal to the line number that failures report.
        for (std::uint64_t i = 1; i <= 10000; ++i) {
            // A refused row gets a text such as x3000, which cannot be cast to INTEGER; its id
            // stays valid, so only column n is at fault.
            const bool refused = std::find(bad.begin(), bad.end(), i) != bad.end();
            rows.push_back(
                {CellValue::from_text(std::to_string(i)),
                 CellValue::from_text(refused ? "x" + std::to_string(i) : std::to_string(i))});
        }
        driver::ImportOptions options;
        options.skip_failed_rows = true;
        std::atomic<bool> cancel{false};
        auto imported =
            driver_->import_rows("main", "counted", {"id", "n"}, rows, options, {}, cancel);
        ASSERT_TRUE(imported) << imported.error().display();
        EXPECT_EQ(imported->written, 10000u - bad.size());
        EXPECT_EQ(imported->skipped, bad.size());
        std::vector<std::uint64_t> lines;
        for (const auto& failure : imported->failures) lines.push_back(failure.line);
        // Comparing whole lists checks the order as well as the lines, so bad must be listed in
        // ascending order.
        EXPECT_EQ(lines, bad);
        // Without failures there is no first element to read.
        if (!bad.empty()) {
            // The engine names the refused value and the target column, not a staging name.
            const std::string& message = imported->failures[0].message;
            EXPECT_NE(message.find("x" + std::to_string(bad[0])), std::string::npos) << message;
            EXPECT_NE(message.find("column n"), std::string::npos) << message;
        }
        EXPECT_EQ(driver_->count_rows("main", "counted", {}).value(), 10000u - bad.size());
    }
}

TEST_F(DuckDbDataTest, RowEditsApplyTogetherOrNotAtAll) {
    run("CREATE TABLE t (id INTEGER, name VARCHAR); INSERT INTO t VALUES (1, 'a'), (2, 'b'), (2, "
        "'b')");
    // The lookup uses id alone, so key(2) matches two rows and key(9) matches none.
    const auto key = [](int id) {
        return std::vector<ColumnValue>{{"id", CellValue::from_int(id)}};
    };
    struct Case {
        std::vector<RowEdit> edits;
        std::string error;
    };
    // In the first case the insert succeeds before the update finds no row, so the insert must be
    // undone. The second case refuses to delete either twin. Changes are numbered from 1 in the
    // messages.
    const Case cases[] = {
        {{RowEdit::insert({{"id", CellValue::from_int(3)}, {"name", CellValue::from_text("c")}}),
          RowEdit::update(key(9), {{"name", CellValue::from_text("z")}})},
         "Change 2 failed: No matching target row found"},
        {{RowEdit::remove(key(2))},
         "Change 1 failed: Table 't' has no primary key and contains duplicate rows, refusing to "
         "update: Row lookup condition matched 2 rows, cannot uniquely identify the target row"},
    };
    for (const Case& c : cases) {
        auto applied = driver_->apply_row_edits("main", "t", c.edits, {});
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().display(), c.error);
        // A leftover insert would give 4 rows, and a partial delete fewer than 3.
        EXPECT_EQ(driver_->count_rows("main", "t", {}).value(), 3u);
    }
    // An insert with no columns is accepted, and it counts as one change beside the update.
    auto applied = driver_->apply_row_edits(
        "main", "t",
        {RowEdit::update(key(1), {{"name", CellValue::from_text("x")}}), RowEdit::insert({})}, {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 2u);
}

// A table without key is edited by its whole rows as the grid read them; every column type finds
// its row, FLOAT included.
TEST_F(DuckDbDataTest, RowsReadByTheGridFindThemselvesByEveryColumn) {
    // The enum type comes first because the table has a column of it. No column is a key, so a row
    // can be identified only by its values.
    run("CREATE TYPE mood AS ENUM ('sad', 'ok');"
        "CREATE TABLE k (f FLOAT, dbl DOUBLE, tz TIMESTAMPTZ, tns TIMESTAMP_NS, iv INTERVAL, "
        "li INTEGER[], lv VARCHAR[], sr STRUCT(a INTEGER, b VARCHAR), mp MAP(VARCHAR, INTEGER), "
        "bl BLOB, bo BOOLEAN, hi HUGEINT, uh UHUGEINT, uu UUID, en mood, bt BIT, ttz TIMETZ, "
        "un UNION(n INTEGER, s VARCHAR), de DECIMAL(38,10), ar INTEGER[2], fl FLOAT[], da DATE, "
        "v INTEGER)");
    // The row takes in values that are easily lost in text: 0.1 as both FLOAT and DOUBLE,
    // nanoseconds, the largest HUGEINT and UHUGEINT, NULLs inside lists, a zero byte and a date
    // before year 1.
    run("INSERT INTO k VALUES (0.1, 0.1, '2024-01-01 00:00:00+00', "
        "'2024-01-01 00:00:00.123456789', INTERVAL '1 day -00:01:30', [1, NULL], ['a, b', NULL], "
        "{'a': 1, 'b': 'x'}, MAP {'k': 1}, '\\x00\\xFF'::BLOB, true, "
        "170141183460469231731687303715884105727, 340282366920938463463374607431768211455, "
        "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11', 'ok', '1011'::BIT, '12:34:56+05:45', "
        "'str'::VARCHAR, 1.5, [1, 2], [0.1, 3.4028235e38], '0044-03-15 (BC)', 0)");
    velmo::test::rows_find_themselves(*driver_, "main", "k");
}

TEST_F(DuckDbDataTest, CopyTableRenamesIndexesAndCopiesRows) {
    // The second index already holds the name orders_copy_idx, which forces the copy to choose
    // another name for one of its indexes.
    run("CREATE TABLE orders (id INTEGER PRIMARY KEY, total INTEGER);"
        "CREATE INDEX orders_idx ON orders (total); CREATE INDEX orders_copy_idx ON orders (id);"
        "INSERT INTO orders VALUES (1, 10), (2, 20)");
    // The blanks around the new name are trimmed: the statement checked below creates
    // "orders_copy".
    auto statements = driver_->copy_table_statements("main", "orders", " orders_copy ", true);
    ASSERT_TRUE(statements) << statements.error().display();
    ASSERT_EQ(statements->size(), 4u);
    EXPECT_EQ((*statements)[0].sql.rfind("CREATE TABLE \"main\".\"orders_copy\"(", 0), 0u)
        << (*statements)[0].sql;
    EXPECT_NE((*statements)[2].sql.find("\"orders_copy_idx_2\""), std::string::npos)
        << (*statements)[2].sql;
    // The statements are run in the order returned, since the table must exist before it can be
    // indexed or filled.
    for (const auto& statement : *statements) run(statement.sql);
    EXPECT_EQ(driver_->count_rows("main", "orders_copy", {}).value(), 2u);
    // A name made only of blanks is empty once trimmed and is refused. A missing source table
    // gives a different error.
    EXPECT_EQ(driver_->copy_table_statements("main", "orders", "  ", false).error().display(),
              "Invalid data format: New table name cannot be empty");
    EXPECT_EQ(driver_->copy_table_statements("main", "ghost", "x", false).error().display(),
              "Query failed: Table ghost does not exist");
}

TEST_F(DuckDbDataTest, CopyWithAGeneratedColumnCopiesTheStoredOnes) {
    // Two columns are computed from price and cannot be inserted into, so the copy must name only
    // the stored ones. The column odd "one" has quotes in its name, which must be doubled wherever
    // it is written as SQL.
    run("CREATE TABLE priced (id INTEGER, price INTEGER, doubled INTEGER AS (price * 2), "
        "\"odd \"\"one\"\"\" INTEGER GENERATED ALWAYS AS (price + 1) VIRTUAL, note VARCHAR);"
        "INSERT INTO priced (id, price) VALUES (1, 5), (2, 7)");
    auto statements = driver_->copy_table_statements("main", "priced", "priced_copy", true);
    ASSERT_TRUE(statements) << statements.error().display();
    auto copied = driver::run_table_copy(*driver_, "main", "priced_copy", *statements);
    ASSERT_TRUE(copied) << copied.error().display();
    // The copy has to compute the generated columns again: the prices 5 and 7 give 10 + 14 = 24
    // doubled, and 6 + 8 = 14 with one added.
    const auto rows =
        query("SELECT sum(doubled) || ' ' || sum(\"odd \"\"one\"\"\") FROM priced_copy");
    ASSERT_EQ(rows.row_count(), 1u);
    EXPECT_EQ(driver::cell_display_text(rows.cell(0, 0)), "24 14");
}

TEST_F(DuckDbDataTest, ImportOptionsSkipFailedRowsAndEmptyFirst) {
    import::testing::check_import_options(
        *driver_, "main", "opts",
        [&] {
            // Each call restores the same starting point, a single old row with id 100, so one
            // check cannot affect the next.
            run("DROP TABLE IF EXISTS opts; CREATE TABLE opts (id INTEGER PRIMARY KEY, v VARCHAR);"
                "INSERT INTO opts VALUES (100, 'old')");
},
        [&] {
    return driver_->count_rows("main", "opts", {}).value_or(0); });
}  // namespace velmo::db::duckdb

TEST_F(DuckDbDataTest, ImportEndsAtALineTheSourceCannotReadPast) {
    import::testing::check_source_that_cannot_go_on(
        *driver_, "main", "source_end",
        [&] {
            // The table again starts with one old row, which shows whether an import that ends
            // early touches existing data.
            run("DROP TABLE IF EXISTS source_end; CREATE TABLE source_end (id INTEGER PRIMARY "
                "KEY, v VARCHAR); INSERT INTO source_end VALUES (100, 'old')");
},
        [&] {
    return driver_->count_rows("main", "source_end", {}).value_or(0); });
}  // namespace velmo::db::duckdb

TEST_F(DuckDbDataTest, ImportConflictPoliciesMeetExistingRows) {
    import::testing::check_conflict_policies(
        *driver_, "main", "conflicts",
        [&] {
            // Row 100 is the stored row that incoming keys can clash with; the SELECT passed after
            // this callback reads its v.
            run("DROP TABLE IF EXISTS conflicts; CREATE TABLE conflicts (id INTEGER PRIMARY KEY, "
                "v VARCHAR); INSERT INTO conflicts VALUES (100, 'old')");
},
        "SELECT v FROM conflicts WHERE id = 100",
        [&] {
    return driver_->count_rows("main", "conflicts", {}).value_or(0); });
}  // namespace velmo::db::duckdb

}  // namespace velmo::db::duckdb
}  // namespace velmo::db::duckdb
