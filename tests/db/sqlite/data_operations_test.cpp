/*
 * Tests paging, streaming, importing, editing, truncating and dropping table data through the
 * SQLite driver on a real database file. setup_sql prepares the tables on a connection of its own,
 * the driver then does the work, and the outcome is read back with queries, so a test sees what
 * was stored and not just what the call reported. numbered_rows and key_of build the cells for
 * imports and row edits. Some import tests hand the driver to shared checks together with
 * callbacks that reset the table and count its rows.
 */
#include "db/sqlite/data_operations.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/import/import_option_cases.h"
#include "db/sqlite/sqlite_driver.h"
#include "sqlite_test_file.h"
#include "support/changed_table_reads.h"
#include "support/raw_filter_cases.h"
#include "support/rows_find_themselves.h"

namespace velmo::db::sqlite {
namespace {

using driver::CellValue;
using driver::ColumnValue;
using driver::ConflictPolicy;
using driver::RowEdit;
using testing::SqliteTestFile;

class SqliteDataTest : public SqliteTestFile {
  protected:
    // Creates table n with i running from 1 to count and labels such as 'n7'. The table is created
    // without IF NOT EXISTS, so a test can call this once per file. The first row comes before the
    // bound is tested, so a count of 0 would still give one row.
    void fill_numbers(int count) {
        setup_sql(
            "CREATE TABLE n(i INTEGER PRIMARY KEY, label TEXT);"
            "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
            std::to_string(count) + ") INSERT INTO n SELECT i, 'n' || i FROM s");
    }
};

TEST_F(SqliteDataTest, PagingReadsOneRowMoreToTellWhetherMoreFollow) {
    fill_numbers(120);
    auto driver = open_driver();
    struct Case {
        std::uint64_t page;
        std::size_t rows;
        bool more;
        std::optional<std::uint64_t> first_row = std::nullopt;  // a page off the page grid
    };
    // With 120 rows and pages of 50, page 2 holds the last 20. The pair 69 and 70 is the boundary:
    // starting after 69 rows gives rows 70 to 119 with one left over, while starting after 70
    // gives 71 to 120, a full page with nothing behind it. In the last case first_row wins over
    // the page number: page 5 would start at 250, past the end, but 90 leaves 30 rows.
    const Case cases[] = {{0, 50, true},      {1, 50, true},     {2, 20, false},
                          {3, 0, false},      {0, 50, true, 69}, {0, 50, false, 70},
                          {0, 0, false, 120}, {5, 30, false, 90}};
    for (const Case& c : cases) {
        driver::PageRequest request;
        request.page_size = 50;
        request.page = c.page;
        request.first_row = c.first_row;
        // SQL promises no order without a sort, and the check of the first cell below needs one.
        request.query.sort = driver::SortSpec{"i", driver::SortDirection::Ascending};
        auto page = driver->fetch_rows("main", "n", request);
        ASSERT_TRUE(page) << page.error().display();
        EXPECT_EQ(page->first_rows()->row_count(), c.rows) << c.page;
        EXPECT_EQ(page->first_rows()->truncated, c.more) << c.page;
        if (c.rows > 0) {
            // The offset counts from 0 and i from 1, hence the added 1: page 2 starts at 2 * 50 +
            // 1 = 101, and first_row 69 starts at 70.
            EXPECT_EQ(page->first_rows()->cell(0, 0), CellValue::from_int(static_cast<std::int64_t>(
                                                          c.first_row.value_or(c.page * 50) + 1)));
        }
    }
    // Greater-than is strict, so 101 to 120 remain, which is 20 rows. The second count has no
    // filter and takes the whole table.
    driver::FilterCondition over_100{"i", {CellValue::from_int(100)}, driver::FilterOperator::Gt};
    EXPECT_EQ(driver->count_rows("main", "n", {over_100}).value(), 20u);
    EXPECT_EQ(driver->count_rows("main", "n", {}).value(), 120u);
}

// The driver's connection keeps the schema it read last; another connection changes the table.
TEST_F(SqliteDataTest, ATableChangedByAnotherConnectionReadsWithItsColumnsOfNow) {
    // Declared outside the callbacks because create opens a new driver each time it rebuilds the
    // table, and the driver callback must hand out the latest one. That callback dereferences the
    // pointer, so create has to run before it.
    std::shared_ptr<SqliteDriver> driver;
    velmo::test::reads_follow_a_changed_table({
        .create =
            [&](const std::string& text) {
                setup_sql("DROP TABLE IF EXISTS t; CREATE TABLE t (id INTEGER PRIMARY KEY, note " +
                          text + ", tail " + text + "); INSERT INTO t VALUES (1, 'x', 'z')");
                driver = open_driver();
            },
        .driver = [&]() -> const driver::Driver& { return *driver; },
        .change_elsewhere = [&](const std::string& sql) { setup_sql(sql); },
    });
}

// A line comment runs to the end of its line. Any SQL the driver places after the filter on the
// same line would become part of the comment, changing the statement or breaking it.
TEST_F(SqliteDataTest, RawFiltersEndingInALineCommentKeepTheStatement) {
    setup_sql(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1, 'a'), (2, 'b')");
    auto driver = open_driver();
    velmo::test::raw_filters_ending_in_comments_keep_the_statement(*driver, "main", "t", 2);
}

TEST_F(SqliteDataTest, StreamingBatches) {
    fill_numbers(6);
    setup_sql("CREATE TABLE empty(a INT, b TEXT)");
    auto driver = open_driver();
    struct Case {
        const char* table;
        std::uint64_t batch;
        std::vector<std::size_t> batches;
    };
    // An empty table still delivers one batch, without rows, so the receiver learns the columns.
    // Six rows in batches of 3 give exactly two, with no empty batch at the end, and in batches of
    // 4 they give 4 and 2. A batch size of 0 works like 1 and does not loop forever or divide by
    // zero.
    const Case cases[] = {
        {"empty", 10, {0}}, {"n", 3, {3, 3}}, {"n", 4, {4, 2}}, {"n", 0, {1, 1, 1, 1, 1, 1}}};
    for (const Case& c : cases) {
        std::vector<std::size_t> seen;
        auto delivered = driver->stream_rows("main", c.table, {}, c.batch,
                                             [&seen](const driver::ResultSet& batch) {
                                                 // Checked for the empty batch as well: the columns
                                                 // must be known even when no row follows.
                                                 EXPECT_EQ(batch.column_count(), 2u);
                                                 seen.push_back(batch.row_count());
                                                 return false;
                                             });
        ASSERT_TRUE(delivered) << delivered.error().display();
        EXPECT_EQ(seen, c.batches) << c.table << " " << c.batch;
        std::size_t total = 0;
        for (std::size_t s : seen) total += s;
        EXPECT_EQ(*delivered, total);
    }
    // Returning true from the callback asks to stop. The caller then gets an error, not a smaller
    // row count, and of the three possible batches of two rows only the first is handed over.
    int calls = 0;
    auto stopped = driver->stream_rows("main", "n", {}, 2, [&calls](const driver::ResultSet&) {
        ++calls;
        return true;
    });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().display(), "Query cancelled");
    EXPECT_EQ(calls, 1);
}

TEST(SqliteImportBatches, RowsPerStatementStayWithinTheBoundValueLimit) {
    struct Case {
        std::size_t columns;
        std::size_t rows;
    };
    // Each row binds one value per column, and a statement takes at most 32766 values, SQLite's
    // default limit. 60 columns at the cap of 500 rows need 30000 and fit; 70 columns would need
    // 35000, so the count falls to 32766 / 70 = 468, rounded down. Beyond 32766 columns the result
    // stays 1, never 0, so a loop that advances by it still moves on.
    const Case cases[] = {{1, 500}, {60, 500}, {70, 468}, {100, 327}, {32766, 1}, {40000, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(import_rows_per_statement(c.columns), c.rows) << c.columns;
}

// Both ends are included, so numbered_rows(1, 1100) gives 1100 rows, each an id with the text r
// and the same number. It gives no rows when from is greater than to.
std::vector<std::vector<CellValue>> numbered_rows(int from, int to) {
    std::vector<std::vector<CellValue>> rows;
    for (int i = from; i <= to; ++i)
        rows.push_back({CellValue::from_int(i), CellValue::from_text("r" + std::to_string(i))});
    return rows;
}

TEST_F(SqliteDataTest, ImportWritesAllRowsOrNothing) {
    setup_sql("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); INSERT INTO t VALUES (1200, 'old')");
    auto driver = open_driver();
    const std::atomic<bool> no_cancel{false};
    std::vector<std::uint64_t> progress;
    auto rows = numbered_rows(1, 1100);
    auto ok = driver->import_rows(
        "main", "t", {"id", "v"}, rows, driver::ImportOptions{},
        [&progress](std::uint64_t n) { progress.push_back(n); }, no_cancel);
    ASSERT_TRUE(ok) << ok.error().display();
    EXPECT_EQ(ok->written, 1100u);
    // Progress reports the running total after each batch, not the size of the batch. Two columns
    // allow the full 500 rows per statement, so 1100 rows go in as 500, 500 and 100.
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{500, 1000, 1100}));
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "1101");

    // A clash in the third batch leaves the table exactly as before.
    auto clashing = numbered_rows(2000, 3199);
    // Ids 2000 to 3199 are 1200 rows, so this one is row 1201. Two batches have already been
    // written when it meets the existing id 1200, and the unchanged count of 1101 shows that they
    // were taken back too.
    clashing.push_back({CellValue::from_int(1200), CellValue::from_text("dup")});
    auto failed = driver->import_rows("main", "t", {"id", "v"}, clashing, driver::ImportOptions{},
                                      {}, no_cancel);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("UNIQUE constraint failed"), std::string::npos)
        << failed.error().display();
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "1101");

    // The flag is set before the call, so the import must notice it even with so few rows that
    // they fit in one batch.
    const std::atomic<bool> cancelled{true};
    auto stopped = driver->import_rows("main", "t", {"id", "v"}, numbered_rows(5000, 5001),
                                       driver::ImportOptions{}, {}, cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().display(), "Query cancelled");
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "1101");

    auto no_columns =
        driver->import_rows("main", "t", {}, rows, driver::ImportOptions{}, {}, no_cancel);
    ASSERT_FALSE(no_columns);
    EXPECT_EQ(no_columns.error().display(), "Invalid data format: No columns selected for import");
}

// Each batch size's statement is prepared once and bound again: every value of every batch
// (full ones, the retried rows of a failed one and the tail) must be the row's own.
TEST_F(SqliteDataTest, ImportKeepsEveryValueAcrossReusedStatements) {
    // The columns v and w have no declared type, so SQLite stores each value in the class it was
    // bound with. A declared type could convert some of them and hide a wrong binding.
    setup_sql("CREATE TABLE kinds(id INTEGER PRIMARY KEY, v, w)");
    auto driver = open_driver();
    const std::atomic<bool> no_cancel{false};
    // A pair of functions per kind: one makes the cell for row i, the other the text expected back
    // for it, so a stored row can be checked from its id alone.
    struct Kind {
        std::function<CellValue(int)> value;
        std::function<std::string(int)> quoted;  // as SQLite's quote() shows what was stored
    };
    const std::string long_text = "a text too long to sit inside the cell, ";
    // The unsigned maximum does not fit SQLite's signed 64-bit integer and is expected back as
    // text, hence the quotes around it. Halves are exact in binary, so i + 0.5 prints without
    // rounding digits. NULL, empty text and an empty blob are separate kinds because quote() shows
    // each differently, so mixing them up is noticed.
    const Kind kinds[] = {
        {[](int) { return CellValue::null(); }, [](int) { return std::string("NULL"); }},
        {[](int i) { return CellValue::from_int(-i); }, [](int i) { return std::to_string(-i); }},
        {[](int) { return CellValue::from_uint(18446744073709551615ULL); },
         [](int) { return std::string("'18446744073709551615'"); }},
        {[](int i) { return CellValue::from_float(i + 0.5); },
         [](int i) { return std::to_string(i) + ".5"; }},
        {[](int i) { return CellValue::from_text("t" + std::to_string(i)); },
         [](int i) { return "'t" + std::to_string(i) + "'"; }},
        {[&](int i) { return CellValue::from_text(long_text + std::to_string(i)); },
         [&](int i) { return "'" + long_text + std::to_string(i) + "'"; }},
        {[](int) { return CellValue::from_text(""); }, [](int) { return std::string("''"); }},
        {[](int i) {
             // The second byte is zero whenever i is a multiple of 7, so a blob cut at a zero byte
             // would come back too short. For i = 9 the expected text is X'0102'.
             return CellValue::from_bytes(std::string{'\x01', static_cast<char>(i % 7)});
         },
         [](int i) { return "X'010" + std::to_string(i % 7) + "'"; }},
        {[](int) { return CellValue::from_bytes(std::string()); },
         [](int) { return std::string("X''"); }},
    };
    // There are nine kinds, and 500 is not a multiple of nine, so the same place in the statement
    // gets another kind in the next batch: row 1 is of kind 1, row 501 of kind 6. A value left
    // over from the batch before would therefore show.
    constexpr int kCount = std::size(kinds);
    // Every 50th row is short: its missing value is NULL, never the last batch's.
    auto rows_of = [&](int from, int to) {
        std::vector<std::vector<CellValue>> rows;
        for (int i = from; i <= to; ++i) {
            rows.push_back({CellValue::from_int(i), kinds[i % kCount].value(i)});
            // The shift by four gives the two columns of a row different kinds: row 1 holds the
            // integer -1 in v and the long text in w.
            if (i % 50 != 0) rows.back().push_back(kinds[(i + 4) % kCount].value(i));
        }
        return rows;
    };
    // The first stored row that is not the given one's, or none.
    auto first_difference = [&](const std::vector<std::vector<CellValue>>& rows) {
        // quote() turns NULL into the word NULL, so the joined text never becomes NULL itself.
        // Asking for one row more than expected lets a surplus row show up.
        auto result = driver->execute(
            std::nullopt, "SELECT id || '|' || quote(v) || '|' || quote(w) FROM kinds ORDER BY id",
            rows.size() + 1);
        if (!result) return result.error().display();
        const driver::ResultSet& stored = *result->first_rows();
        // Runs to the longer of the two lists, so a missing or surplus row is reported and nothing
        // is read past the end of either.
        for (std::size_t r = 0; r < std::max(rows.size(), stored.row_count()); ++r) {
            if (r >= rows.size() || r >= stored.row_count())
                return std::string("row counts differ");
            // The id comes from the row and not from its position, because after a row is erased
            // below the two no longer agree.
            const int i = static_cast<int>(rows[r][0].as_int());
            const std::string want =
                std::to_string(i) + "|" + kinds[i % kCount].quoted(i) + "|" +
                (i % 50 != 0 ? kinds[(i + 4) % kCount].quoted(i) : std::string("NULL"));
            const std::string got(stored.cell(r, 0).payload());
            if (got != want) return got + " instead of " + want;
        }
        return std::string();
    };

    // With three columns the batches hold 500 rows, so 1203 rows make two full batches and a tail
    // of 203, which needs a statement of another size.
    auto rows = rows_of(1, 1203);
    auto all = driver->import_rows("main", "kinds", {"id", "v", "w"}, rows, driver::ImportOptions{},
                                   {}, no_cancel);
    ASSERT_TRUE(all) << all.error().display();
    EXPECT_EQ(all->written, 1203u);
    EXPECT_EQ(first_difference(rows), "");

    // A clash in the second batch sends its rows one by one, then full batches again.
    ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM kinds", 0));
    rows = rows_of(1, 1203);
    // Index 700 lies in the second batch, and id 100 was already written by the first, so this row
    // alone is refused: 1203 - 1 = 1202 written and 1 skipped. The other 499 rows of its batch
    // must still arrive.
    rows[700][0] = CellValue::from_int(100);
    driver::ImportOptions skipping;
    skipping.skip_failed_rows = true;
    auto skipped =
        driver->import_rows("main", "kinds", {"id", "v", "w"}, rows, skipping, {}, no_cancel);
    ASSERT_TRUE(skipped) << skipped.error().display();
    EXPECT_EQ(skipped->written, 1202u);
    EXPECT_EQ(skipped->skipped, 1u);
    // Removes the refused row from the expectation. The rest stays in ascending id order, which is
    // the order the stored rows are read in.
    rows.erase(rows.begin() + 700);
    EXPECT_EQ(first_difference(rows), "");
}

TEST_F(SqliteDataTest, ImportConflictPolicies) {
    const std::atomic<bool> no_cancel{false};
    struct Case {
        ConflictPolicy policy;
        const char* value_of_1;
    };
    // Rows 1 and 2 are imported, and 1 exists already. Skip keeps its 'old', Update writes 'r1'.
    // Replace must also set note, a column the import does not carry, from 'kept' to 'reset'; the
    // policy takes that value as SQL text, so it includes its own quotes.
    const Case cases[] = {
        {ConflictPolicy{ConflictPolicy::Skip{{"id"}}}, "old"},
        {ConflictPolicy{ConflictPolicy::Update{{"id"}}}, "r1"},
        {ConflictPolicy{ConflictPolicy::Replace{{"id"}, {{"note", "'reset'"}}}}, "r1|reset"},
    };
    for (const Case& c : cases) {
        setup_sql(
            "DROP TABLE IF EXISTS t; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT, "
            "note TEXT DEFAULT 'reset'); INSERT INTO t VALUES (1, 'old', 'kept')");
        auto driver = open_driver();
        auto imported = driver->import_rows("main", "t", {"id", "v"}, numbered_rows(1, 2),
                                            driver::ImportOptions{c.policy}, {}, no_cancel);
        ASSERT_TRUE(imported) << imported.error().display();
        const std::string expected = c.value_of_1;
        // A bar in the expected text selects the query that reads note as well; the other cases
        // compare v alone.
        const std::string sql = expected.find('|') != std::string::npos
                                    ? "SELECT v || '|' || note FROM t WHERE id = 1"
                                    : "SELECT v FROM t WHERE id = 1";
        EXPECT_EQ(scalar_text(*driver, sql), expected);
        // Row 2 meets no conflict and is inserted under each policy, while row 1 must not appear
        // twice.
        EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "2");
    }
}

// Used both for the key that finds a row and for the values to write. The pairs keep the order
// they are given in.
std::vector<ColumnValue> key_of(std::initializer_list<std::pair<const char*, CellValue>> pairs) {
    std::vector<ColumnValue> key;
    for (const auto& [column, value] : pairs) key.push_back(ColumnValue{column, value});
    return key;
}

TEST_F(SqliteDataTest, RowEditsApplyTogetherOrNotAtAll) {
    setup_sql(
        "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT UNIQUE);"
        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    auto driver = open_driver();
    // Three changes of different kinds in one call: row 4 is added, row 1 becomes 'z' and row 2
    // goes, which leaves z, c, d in id order. The returned number counts all three.
    const std::vector<RowEdit> good = {
        RowEdit::insert(key_of({{"id", CellValue::from_int(4)}, {"v", CellValue::from_text("d")}})),
        RowEdit::update(key_of({{"id", CellValue::from_int(1)}}),
                        key_of({{"v", CellValue::from_text("z")}})),
        RowEdit::remove(key_of({{"id", CellValue::from_int(2)}})),
    };
    auto applied = driver->apply_row_edits("main", "t", good, {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 3u);
    EXPECT_EQ(
        scalar_text(*driver, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY id)"),
        "z,c,d");

    struct Case {
        std::vector<RowEdit> edits;
        std::string message;
    };
    // In the first case changes 1 and 2 would work on their own, but change 3 looks for id 2,
    // which the edits above removed; the message counts changes from 1. The second case also
    // relies on the first being undone: 'c' clashes only while row 3 is still there.
    const Case cases[] = {
        {{RowEdit::update(key_of({{"id", CellValue::from_int(1)}}),
                          key_of({{"v", CellValue::from_text("y")}})),
          RowEdit::remove(key_of({{"id", CellValue::from_int(3)}})),
          RowEdit::update(key_of({{"id", CellValue::from_int(2)}}),
                          key_of({{"v", CellValue::from_text("gone")}}))},
         "Change 3 failed: No matching target row found"},
        {{RowEdit::update(key_of({{"id", CellValue::from_int(1)}}),
                          key_of({{"v", CellValue::from_text("c")}}))},
         "Change 1 failed: Unique constraint violation: UNIQUE constraint failed: t.v"},
    };
    for (const Case& c : cases) {
        auto failed = driver->apply_row_edits("main", "t", c.edits, {});
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().display(), c.message);
        EXPECT_EQ(
            scalar_text(*driver, "SELECT group_concat(v, ',') FROM (SELECT v FROM t ORDER BY id)"),
            "z,c,d");
    }
}

// Edits of an attached database's table reach that table, also when the file has none of its name.
TEST_F(SqliteDataTest, RowEditsOfAnAttachedDatabase) {
    // The second file is made over a plain connection, closed again before the driver attaches it.
    // The main file gets no table pets, so an edit that lost its schema name could not end up in a
    // table of the same name there.
    const std::string other = (folder_ / "other.db").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE pets(id INTEGER PRIMARY KEY, name TEXT)", nullptr,
                               nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    auto driver = open_driver();
    // An attachment belongs to the connection that made it, so the edits below must run on the
    // same connection as this statement.
    ASSERT_TRUE(driver->execute(std::nullopt, "ATTACH '" + other + "' AS aux", 0));
    auto applied = driver->apply_row_edits(
        "aux", "pets",
        {RowEdit::insert(
            key_of({{"id", CellValue::from_int(1)}, {"name", CellValue::from_text("Rex")}}))},
        {});
    ASSERT_TRUE(applied) << applied.error().display();
    EXPECT_EQ(*applied, 1u);
    EXPECT_EQ(scalar_text(*driver, "SELECT name FROM aux.pets"), "Rex");
    EXPECT_FALSE(driver->apply_row_edits(
        "nosuch", "pets", {RowEdit::remove(key_of({{"id", CellValue::from_int(1)}}))}, {}));
}

// A primary key that is not the rowid may hold NULLs: a row whose key is NULL is written only
// while its key finds it alone, and otherwise refused saying why, nothing changed.
TEST_F(SqliteDataTest, RowEditsOnANullPrimaryKeyTouchOnlyARowTheKeyFindsAlone) {
    // Only a column declared exactly INTEGER PRIMARY KEY becomes the rowid. INT and TEXT keys and
    // keys of two columns accept NULL, and since a unique index treats NULLs as different from
    // each other, twin and pair can each hold two rows with the same NULL key.
    setup_sql(
        "CREATE TABLE twin(id INT PRIMARY KEY, v TEXT);"
        "INSERT INTO twin VALUES (NULL, 'a'), (NULL, 'b'), (1, 'c');"
        "CREATE TABLE pair(a INT, b TEXT, v TEXT, PRIMARY KEY (a, b));"
        "INSERT INTO pair VALUES (1, NULL, 'a'), (1, NULL, 'b'), (1, 'x', 'c');"
        "CREATE TABLE lone(id TEXT PRIMARY KEY, v TEXT);"
        "INSERT INTO lone VALUES (NULL, 'a'), ('k', 'b')");
    auto driver = open_driver();
    // In SQL, id = NULL is never true, so a key holding NULL needs a comparison that treats NULL
    // as a value. The pair key (1, NULL) then finds two rows, but not the one with 'x'.
    const std::vector<ColumnValue> twin_key = key_of({{"id", CellValue::null()}});
    const std::vector<ColumnValue> pair_key =
        key_of({{"a", CellValue::from_int(1)}, {"b", CellValue::null()}});
    const auto change_v = key_of({{"v", CellValue::from_text("q")}});
    struct Case {
        const char* table;
        RowEdit edit;
        const char* error;
    };
    const Case refused[] = {
        {"twin", RowEdit::update(twin_key, change_v),
         "Change 1 failed: Table 'twin' has 2 rows whose primary key holds the same NULL, so the "
         "row cannot be told apart from the others; refusing to change it"},
        {"twin", RowEdit::remove(twin_key),
         "Change 1 failed: Table 'twin' has 2 rows whose primary key holds the same NULL, so the "
         "row cannot be told apart from the others; refusing to change it"},
        {"pair", RowEdit::update(pair_key, change_v),
         "Change 1 failed: Table 'pair' has 2 rows whose primary key holds the same NULL, so the "
         "row cannot be told apart from the others; refusing to change it"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.table);
        // The values are joined in sorted order before and after the refused edit, so a change to
        // either of the rows sharing the key would show.
        const std::string before =
            scalar_text(*driver, std::string("SELECT group_concat(v, ',') FROM (SELECT v FROM ") +
                                     c.table + " ORDER BY v)");
        auto applied = driver->apply_row_edits("main", c.table, {c.edit}, {});
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().display(), c.error);
        EXPECT_EQ(scalar_text(*driver, std::string("SELECT group_concat(v, ',') FROM (SELECT v "
                                                   "FROM ") +
                                           c.table + " ORDER BY v)"),
                  before);
    }
    // The one row whose key is NULL is found alone, and only it changes.
    ASSERT_TRUE(driver->apply_row_edits(
        "main", "lone", {RowEdit::update(key_of({{"id", CellValue::null()}}), change_v)}, {}));
    // The NULL id is shown as a dash. Sorted by v, the untouched row k with 'b' comes first and
    // the changed row with 'q' second, which gives kb,-q.
    EXPECT_EQ(scalar_text(*driver,
                          "SELECT group_concat(coalesce(id, '-') || v, ',') FROM "
                          "(SELECT * FROM lone ORDER BY v)"),
              "kb,-q");
}

TEST_F(SqliteDataTest, RowEditsWithoutKeyAndWithoutRowid) {
    setup_sql(
        "CREATE TABLE nokey(a INT, b TEXT); INSERT INTO nokey VALUES (1, 'x'), (1, 'x'), "
        "(2, 'y');"
        "CREATE TABLE wr(id INTEGER PRIMARY KEY, v TEXT) WITHOUT ROWID;"
        "INSERT INTO wr VALUES (1, 'a')");
    auto driver = open_driver();
    // Without a primary key the whole row serves as the key. The row (1, 'x') is stored twice, so
    // the lookup matches 2 rows and the update is refused; (2, 'y') is there once and can be
    // removed.
    const auto row_x = key_of({{"a", CellValue::from_int(1)}, {"b", CellValue::from_text("x")}});
    auto duplicate = driver->apply_row_edits(
        "main", "nokey", {RowEdit::update(row_x, key_of({{"b", CellValue::from_text("q")}}))}, {});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().display(),
              "Change 1 failed: Table 'nokey' has no primary key and contains duplicate rows, "
              "refusing to update: Row lookup condition matched 2 rows, cannot uniquely identify "
              "the target row");
    const auto row_y = key_of({{"a", CellValue::from_int(2)}, {"b", CellValue::from_text("y")}});
    ASSERT_TRUE(driver->apply_row_edits("main", "nokey", {RowEdit::remove(row_y)}, {}));
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM nokey"), "2");

    // A WITHOUT ROWID table has no rowid column to address rows by, so the update must find its
    // row through the declared key.
    auto edits = driver->apply_row_edits(
        "main", "wr",
        {RowEdit::update(key_of({{"id", CellValue::from_int(1)}}),
                         key_of({{"v", CellValue::from_text("b")}})),
         RowEdit::insert(
             key_of({{"id", CellValue::from_int(2)}, {"v", CellValue::from_text("c")}}))},
        {});
    ASSERT_TRUE(edits) << edits.error().display();
    EXPECT_EQ(scalar_text(*driver, "SELECT group_concat(v, ',') FROM wr"), "b,c");
}

// A table without key is edited by its whole rows as the grid read them; every storage class, in
// columns of every declared type, finds its row.
TEST_F(SqliteDataTest, RowsReadByTheGridFindThemselvesByEveryColumn) {
    // SQLite lets a column hold a value of another class than its declared type suggests: dt holds
    // text, dr a real and ti an integer, so the declared type alone cannot tell how to compare.
    // The rest are values that are easily damaged on the way: both ends of the 64-bit integer
    // range, which a double cannot hold exactly in every digit, a text starting with a NUL
    // character, an empty blob, and C3 28, which is not valid UTF-8.
    setup_sql(
        "CREATE TABLE k(i INTEGER, r REAL, fr FLOAT, t TEXT, b BLOB, eb BLOB, n NUMERIC, "
        "dt DATETIME, dr DATE, ti TIME, x, nt TEXT, bad TEXT, big INTEGER, v INTEGER);"
        "INSERT INTO k VALUES (9223372036854775807, 0.1, 1e308, 'it''s', x'00FF', x'', 1.5, "
        "'2024-01-01 00:00:00', 2460000.5, 1700000000, 'untyped', char(0) || 'nul', "
        "CAST(x'C328' AS TEXT), -9223372036854775808, 0)");
    auto driver = open_driver();
    ASSERT_TRUE(driver);
    velmo::test::rows_find_themselves(*driver, "main", "k");
}

TEST_F(SqliteDataTest, EditsWaitForASessionsOpenTransaction) {
    setup_sql("CREATE TABLE t(id INTEGER PRIMARY KEY)");
    auto driver = open_driver();
    auto session = driver->open_session({});
    ASSERT_TRUE(session);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. The session stays open until the test ends, so the lock is still held when the edit
    // is tried.
    ASSERT_TRUE((*session)->execute("BEGIN IMMEDIATE", {}));
    auto blocked = driver->apply_row_edits(
        "main", "t", {RowEdit::insert(key_of({{"id", CellValue::from_int(1)}}))}, {});
    ASSERT_FALSE(blocked);
    EXPECT_TRUE(blocked.error().display().starts_with(
        "Query failed: Database is locked by another session"))
        << blocked.error().display();
}

TEST_F(SqliteDataTest, TruncateKeepsTheTableAndItsCounterDropRemovesIt) {
    // The trigger writes one log row for each deleted row of t, which shows that truncating really
    // deletes row by row and does not drop and recreate the table.
    setup_sql(
        "CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, v);"
        "CREATE TABLE log(n); CREATE TRIGGER td AFTER DELETE ON t BEGIN INSERT INTO log "
        "VALUES (old.id); END; INSERT INTO t(v) VALUES (1), (2)");
    auto driver = open_driver();
    ASSERT_TRUE(driver->truncate_table("main", "t"));
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM t"), "0");
    EXPECT_EQ(scalar_text(*driver, "SELECT count(*) FROM log"), "2");
    // The counter still stands at 2 after emptying, so the next row would get id 3 and no old id
    // is used again.
    EXPECT_EQ(scalar_text(*driver, "SELECT seq FROM sqlite_sequence WHERE name = 't'"), "2");
    ASSERT_TRUE(driver->drop_table("main", "t"));
    EXPECT_EQ(driver->list_tables("main").value(), (std::vector<std::string>{"log"}));
    // Dropping a table that is already gone is an error and does not pass silently.
    auto missing = driver->drop_table("main", "t");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().display(), "SQLite error: no such table: main.t");
}

TEST_F(SqliteDataTest, RoutinesAreRefused) {
    auto driver = open_driver();
    const driver::RoutineInfo routine{"f", std::nullopt, driver::RoutineKind::Function};
    // Both calls fail, but with different messages, and the test requires the definition's error
    // to be marked as unsupported.
    EXPECT_EQ(driver->drop_routine("main", routine).error().display(),
              "SQLite does not support stored procedures / functions");
    const auto definition = driver->routine_definition("main", routine);
    EXPECT_EQ(definition.error().display(), "SQLite has no stored procedures or functions");
    EXPECT_TRUE(definition.error().is_unsupported());
}

// The first callback puts the table back to one known row with id 100, the second counts the rows.
// A count that fails is passed on as 0, so it appears as a wrong number in the shared check.
TEST_F(SqliteDataTest, ImportOptionsSkipFailedRowsAndEmptyFirst) {
    setup_sql("CREATE TABLE opts(id INTEGER PRIMARY KEY, v TEXT)");
    auto driver = open_driver();
    import::testing::check_import_options(
        *driver, "main", "opts",
        [&] {
            ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM opts", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO opts VALUES (100, 'old')", 0));
},
        [&] {
    return driver->count_rows("main", "opts", {}).value_or(0); });

}  // namespace

// The reset leaves one row, id 100, in the table, so the shared check can tell rows that were
// there before from those the import wrote.
TEST_F(SqliteDataTest, ImportEndsAtALineTheSourceCannotReadPast) {
    setup_sql("CREATE TABLE source_end(id INTEGER PRIMARY KEY, v TEXT)");
    auto driver = open_driver();
    import::testing::check_source_that_cannot_go_on(
        *driver, "main", "source_end",
        [&] {
            ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM source_end", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO source_end VALUES (100, 'old')", 0));
},
        [&] {
    return driver->count_rows("main", "source_end", {}).value_or(0); });
}  // namespace velmo::db::sqlite

// Here the reset leaves the table empty, so conflicts on n can only come from keys repeated within
// the import. Column b has a default, so a row inserted without it holds 'kept'.
TEST_F(SqliteDataTest, ImportUpdatingRowsAppliesRepeatedKeysInTheFilesOrder) {
    setup_sql("CREATE TABLE up(n INTEGER PRIMARY KEY, a TEXT, b TEXT DEFAULT 'kept')");
    auto driver = open_driver();
    import::testing::check_repeated_keys_apply_in_order(
        *driver, "main", "up",
        [&] { ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM up", 0));
},
        [&] {
    // Shows row 1 as a and b joined by a slash. If either is NULL the joined value is NULL too,
    // which is not text, so the callback answers with a question mark, as it does for a missing
    // row or a failed query.
    auto result = driver->execute(std::nullopt, "SELECT a || '/' || b FROM up WHERE n = 1", 1);
    const auto* cell = result ? result->first_cell() : nullptr;
    return cell && cell->holds_text() ? std::string(cell->payload()) : std::string("?");
        },
        [&] {
    return driver->count_rows("main", "up", {}).value_or(0); }, 1000);
}

// The row with id 100 is the one an import can clash with. The query given as text reads its v, so
// the check can see whether 'old' was kept or overwritten, and the count tells whether rows were
// added.
TEST_F(SqliteDataTest, ImportConflictPoliciesMeetExistingRows) {
    setup_sql("CREATE TABLE conflicts(id INTEGER PRIMARY KEY, v TEXT)");
    auto driver = open_driver();
    import::testing::check_conflict_policies(
        *driver, "main", "conflicts",
        [&] {
            ASSERT_TRUE(driver->execute(std::nullopt, "DELETE FROM conflicts", 0));
    ASSERT_TRUE(driver->execute(std::nullopt, "INSERT INTO conflicts VALUES (100, 'old')", 0));
},
        "SELECT v FROM conflicts WHERE id = 100",
        [&] {
    return driver->count_rows("main", "conflicts", {}).value_or(0); });
}  // namespace velmo::db::sqlite

}  // namespace velmo::db::sqlite
}  // namespace velmo::db::sqlite
