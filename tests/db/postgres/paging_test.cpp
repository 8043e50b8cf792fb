/*
 * Runs the driver's row reading and import against a PostgreSQL server, together with the pure
 * helpers that build COPY lines, read error contexts and size INSERT batches. The fixture gives
 * its tests a ten-row table t; they call the driver and then check both what it returned and,
 * through scalar or count_rows, what the tables hold. Reading goes through fetch_rows, count_rows
 * and stream_rows, which share filters and sorting. An import goes through COPY or through batched
 * INSERTs, and the progress calls and trigger counts tell the two apart. In stop mode a refused
 * row must leave nothing of its import behind, so many checks count rows after a failure.
 */
#include "db/postgres/paging.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>

#include "db/import/import_option_cases.h"
#include "db/postgres/copy_in.h"
#include "driver_fixture.h"

namespace velmo::db::postgres {
namespace {

using driver::CellValue;
using testing::DriverTest;

// Tests lean on the exact contents of t: ids 1 to 10 with v1 to v10. Ids above 10 are free for
// imports, and id 1 is the one to clash with.
class PagingTest : public DriverTest {
  protected:
    void SetUp() override {
        DriverTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function. Without
        // this check the statements below would still run, with a driver that may never have been
        // set up.
        if (HasFatalFailure() || IsSkipped()) return;
        run("CREATE TABLE " + table("t") + " (id int PRIMARY KEY, v text)");
        run("INSERT INTO " + table("t") + " SELECT g, 'v' || g FROM generate_series(1, 10) g");
    }
};

// Pages count from 0, and truncated says whether at least one more row follows the page. A last
// page that is exactly full must not claim more.
TEST_F(PagingTest, PagesLookOneRowAhead) {
    struct Case {
        std::uint64_t page_size;
        std::uint64_t page;
        std::size_t rows;
        bool more;
    };
    // Over ten rows: size 10 page 0 takes them all, and no eleventh exists, so more is false. Size
    // 9 page 0 leaves one row, so more is true. Size 4 page 2 starts after eight rows and finds
    // two. Size 4 page 5 starts after twenty, past the end, and gives an empty page, not an error.
    for (const Case& c : std::vector<Case>{
             {10, 0, 10, false}, {9, 0, 9, true}, {4, 2, 2, false}, {4, 5, 0, false}}) {
        // Packs the case into one number for the failure message: size 4, page 2 shows as 402.
        SCOPED_TRACE(c.page_size * 100 + c.page);
        driver::PageRequest request;
        request.page_size = c.page_size;
        request.page = c.page;
        request.query.sort = driver::SortSpec{"id", driver::SortDirection::Ascending};
        auto page = driver->fetch_rows(schema, "t", request);
        ASSERT_TRUE(page) << page.error().display();
        const auto* rows = page->first_rows();
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(rows->row_count(), c.rows);
        EXPECT_EQ(rows->truncated, c.more);
    }
}

TEST_F(PagingTest, CountsWhatTheFilterSelects) {
    EXPECT_EQ(*driver->count_rows(schema, "t", {}), 10u);
    driver::FilterCondition none{"id", {CellValue::from_int(100)}, driver::FilterOperator::Gt};
    // A filter that matches nothing is a successful count of 0; only a table that cannot be read,
    // as below, is an error.
    EXPECT_EQ(*driver->count_rows(schema, "t", {none}), 0u);
    driver::FilterCondition some{
        "v", {CellValue::from_text("v1")}, driver::FilterOperator::Contains};
    EXPECT_EQ(*driver->count_rows(schema, "t", {some}), 2u);  // v1 and v10
    EXPECT_FALSE(driver->count_rows(schema, "missing", {}));
}

// The callback's result steers the stream: false goes on, true stops it. The value returned on
// success is the total number of rows, whatever the batches were.
TEST_F(PagingTest, StreamsInBatches) {
    std::vector<std::size_t> sizes;
    auto streamed = driver->stream_rows(schema, "t", {}, 4, [&](const driver::ResultSet& batch) {
        sizes.push_back(batch.row_count());
        EXPECT_EQ(batch.column_count(), 2u);
        return false;
    });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(*streamed, 10u);
    // Ten rows in batches of 4 arrive as 4, 4 and 2: the last batch is short, and no empty one
    // follows it.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 4, 2}));

    run("CREATE TABLE " + table("empty") + " (a int)");
    sizes.clear();
    // An empty table still gives one call, with a batch of no rows, so a consumer cannot take a
    // call to mean that there is data. The batch size of 0 is accepted here too.
    streamed = driver->stream_rows(schema, "empty", {}, 0, [&](const driver::ResultSet& batch) {
        sizes.push_back(batch.row_count());
        return false;
    });
    EXPECT_EQ(*streamed, 0u);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{0}));

    // Stopping from the callback comes back as an error, not as a smaller count, so a caller
    // cannot mistake a part for the whole.
    streamed =
        driver->stream_rows(schema, "t", {}, 3, [](const driver::ResultSet&) { return true; });
    ASSERT_FALSE(streamed);
    EXPECT_EQ(streamed.error().display(), "Query cancelled");
}

// An export reads on a connection of its own: the pool's clients stay idle meanwhile.
TEST_F(PagingTest, StreamsOnAConnectionOfItsOwn) {
    const std::size_t idle = driver->pool()->idle_count();
    ASSERT_GT(idle, 0u);  // the fixture's statements gave theirs back
    // Sampled inside the callback, while the stream is still open; a count taken only afterwards
    // would look the same even if a pooled client had been borrowed and given back.
    std::vector<std::size_t> idle_during;
    auto streamed = driver->stream_rows(schema, "t", {}, 4, [&](const driver::ResultSet&) {
        idle_during.push_back(driver->pool()->idle_count());
        return false;
    });
    ASSERT_TRUE(streamed) << streamed.error().display();
    // Ten rows in batches of 4 make three calls, and each must see the idle count from before the
    // stream.
    EXPECT_EQ(idle_during, std::vector<std::size_t>(3, idle));
    EXPECT_EQ(driver->pool()->idle_count(), idle);
}

// The same query is read once by fetch_rows and once by stream_rows, over built-in types, an enum,
// an array and a composite, and the columns and cells must be equal.
TEST_F(PagingTest, StreamGivesTheCellsOfTheGrid) {
    run("CREATE TYPE " + table("mood") + " AS ENUM ('sad', 'happy')");
    run("CREATE TYPE " + table("pair") + " AS (a int, b text)");
    run("CREATE TABLE " + table("typed") +
        " (id int8 PRIMARY KEY, amount numeric, at timestamptz, " + "ok bool, raw bytea, feeling " +
        table("mood") + ", tags text[], duo " + table("pair") + ")");
    // The rows go in out of id order. Sorted they are -1, 0 and the largest int8, so index 2 below
    // is the row listed first here. The row with id 0 is NULL in every other column, and the -1
    // row holds empty values, which must stay distinct from NULL.
    run("INSERT INTO " + table("typed") + " VALUES " +
        "(9223372036854775807, 12.50, '2024-02-29 13:45:01.5+02', true, '\\x00ff', 'happy', " +
        "ARRAY['a', NULL, 'c d'], ROW(1, 'x y')), " +
        "(-1, -0.000001, '1999-12-31 23:59:59+00', false, '', 'sad', '{}', ROW(NULL, NULL)), " +
        "(0, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");

    driver::PageRequest request;
    request.page_size = 10;
    request.query.sort = driver::SortSpec{"id", driver::SortDirection::Ascending};
    auto page = driver->fetch_rows(schema, "typed", request);
    ASSERT_TRUE(page) << page.error().display();
    const driver::ResultSet* grid = page->first_rows();
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->row_count(), 3u);

    std::vector<driver::ResultColumn> columns;
    std::vector<std::vector<CellValue>> streamed_rows;
    // A batch size of 2 splits the three rows over two batches, so the comparison also covers a
    // row past a batch boundary. Passing request.query gives both reads the same order, which
    // comparing by index needs.
    auto streamed =
        driver->stream_rows(schema, "typed", request.query, 2, [&](const driver::ResultSet& batch) {
            // Overwritten by each batch, so the columns compared afterwards are those of the last
            // one.
            columns = batch.columns();
            for (std::size_t r = 0; r < batch.row_count(); ++r)
                streamed_rows.emplace_back(batch.row(r).begin(), batch.row(r).end());
            return false;
        });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(*streamed, 3u);
    EXPECT_EQ(columns, grid->columns());
    ASSERT_EQ(streamed_rows.size(), grid->row_count());
    for (std::size_t r = 0; r < grid->row_count(); ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(streamed_rows[r],
                  (std::vector<CellValue>(grid->row(r).begin(), grid->row(r).end())));
    }
    // The grid's cells are the decoder's, not the server's text.
    EXPECT_EQ(streamed_rows[2][0], CellValue::from_int(9223372036854775807));
    // The length is given because the bytes begin with a NUL; a view built from the bare literal
    // would be empty.
    EXPECT_EQ(streamed_rows[2][4], CellValue::from_bytes(std::string_view("\0\xff", 2)));
    // Column 5 is feeling, counting from id as 0. Its type name comes without the schema, although
    // the type was created in the test's own.
    EXPECT_EQ(columns[5].type_name, std::optional<std::string>("mood"));
}

// Conditions are joined by AND: v containing "v1" selects ids 1 and 10, and id > 5 leaves only 10.
// Either condition lost, or the two values bound in the wrong order, would change the result.
TEST_F(PagingTest, StreamBindsFilterValues) {
    driver::GridQuery query;
    query.conditions = {{"v", {CellValue::from_text("v1")}, driver::FilterOperator::Contains},
                        {"id", {CellValue::from_int(5)}, driver::FilterOperator::Gt}};
    std::vector<CellValue> ids;
    auto streamed = driver->stream_rows(schema, "t", query, 5, [&](const driver::ResultSet& batch) {
        for (std::size_t r = 0; r < batch.row_count(); ++r) ids.push_back(batch.row(r)[0]);
        return false;
    });
    ASSERT_TRUE(streamed) << streamed.error().display();
    EXPECT_EQ(ids, (std::vector<CellValue>{CellValue::from_int(10)}));
}

TEST_F(PagingTest, ImportsInOneTransactionWithConflictPolicies) {
    // Passed to each import as its cancel flag and never set, so no import here ends by
    // cancellation.
    std::atomic<bool> cancel{false};
    std::vector<std::vector<CellValue>> rows;
    // Ids 11 to 1200 are 1190 rows, and none meets the ten already in t.
    for (int i = 11; i <= 1200; ++i)
        rows.push_back({CellValue::from_int(i), CellValue::from_text("new")});
    std::vector<std::uint64_t> progress;
    auto imported = driver->import_rows(
        schema, "t", {"id", "v"}, rows, {}, [&](std::uint64_t n) { progress.push_back(n); },
        cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, 1190u);
    EXPECT_EQ(progress, (std::vector<std::uint64_t>{1190}));  // one COPY

    // A clash leaves nothing of the import behind, and the failing row is named.
    const std::vector<std::vector<CellValue>> clash = {
        {CellValue::from_int(5000), CellValue::from_text("x")},
        {CellValue::from_int(1), CellValue::from_text("x")},
        {CellValue::from_int(5001), CellValue::from_text("x")}};
    // The default options stop at the first conflict. Id 1 exists, so the second row fails; rows
    // in messages count from 1.
    auto failed = driver->import_rows(schema, "t", {"id", "v"}, clash, {}, {}, cancel);
    ASSERT_FALSE(failed);
    // substr counts bytes, and the en dash takes three in UTF-8, so 50 bytes are 48 characters of
    // the message. What follows the prefix is left unchecked.
    EXPECT_EQ(failed.error().display().substr(0, 50),
              "Failed to write rows 2–2: Unique constraint viol");
    // Row 5000 came before the failing one, so its absence shows that rows already sent are rolled
    // back as well.
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t") + " WHERE id = 5000"), "0");

    // The batch that just failed now succeeds: id is the conflict key, so row 1 is updated to "x"
    // and 5000 and 5001 are inserted.
    driver::ImportOptions update{driver::ConflictPolicy{driver::ConflictPolicy::Update{{"id"}}}};
    ASSERT_TRUE(driver->import_rows(schema, "t", {"id", "v"}, clash, update, {}, cancel));
    EXPECT_EQ(scalar("SELECT v FROM " + table("t") + " WHERE id = 1"), "x");
    driver::ImportOptions skip{driver::ConflictPolicy{driver::ConflictPolicy::Skip{{"id"}}}};
    const std::vector<std::vector<CellValue>> again = {
        {CellValue::from_int(1), CellValue::from_text("y")}};
    // A skipped row is no failure: the import succeeds and id 1 keeps the "x" of the update
    // before, not "y".
    ASSERT_TRUE(driver->import_rows(schema, "t", {"id", "v"}, again, skip, {}, cancel));
    EXPECT_EQ(scalar("SELECT v FROM " + table("t") + " WHERE id = 1"), "x");

    auto no_columns = driver->import_rows(schema, "t", {}, rows, {}, {}, cancel);
    ASSERT_FALSE(no_columns);
    EXPECT_EQ(no_columns.error().display(), "Invalid data format: No columns selected for import");
}

TEST_F(PagingTest, ImportedValuesArriveAsTheyWere) {
    run("CREATE TABLE " + table("copy") +
        " (id int, t text, b bytea, f float8, r real, n numeric, big bigint, d date, j jsonb)");
    // All 256 byte values in one bytea, including NUL, tab, newline and backslash, which have a
    // meaning in COPY's text format or cannot stand in text at all.
    std::string every_byte;
    for (int c = 0; c < 256; ++c) every_byte.push_back(static_cast<char>(c));
    // Each text holds something COPY's text format treats specially. Unescaped, a tab would start
    // a new column, a newline would end the row, "\N" would read as NULL, and a trailing backslash
    // would swallow the separator after it. The empty string must stay empty and not become NULL.
    const std::string texts[] = {"tab\there", "line\nfeed", "cr\r\nlf",       "back\\slash",
                                 "\\N",       "",           "caf\xC3\xA9 中", "trailing\\"};
    std::vector<std::vector<CellValue>> rows;
    int id = 0;
    // Ids 1 to 8 carry the texts, with the same other values each time. The smallest int64 is
    // written as -max - 1 because its digits alone do not fit the type. The JSON holds a backslash
    // and a t, not a tab, so that backslash must survive COPY for the server to read the escape.
    for (const auto& text : texts)
        rows.push_back({CellValue::from_int(++id), CellValue::from_text(text),
                        CellValue::from_bytes(every_byte), CellValue::from_float(0.1),
                        CellValue::from_float(-0.0), CellValue::from_text("1e-7"),
                        CellValue::from_int(-9223372036854775807 - 1),
                        CellValue::from_text("2024-02-29"),
                        CellValue::from_text("{\"a\": \"\\t\"}")});
    rows.push_back({CellValue::from_int(++id), CellValue::null()});  // short: the rest are NULL
    // Row 10 leaves t and b NULL and puts infinity in f and NaN in r, values whose spelling the
    // server must accept.
    rows.push_back({CellValue::from_int(++id), CellValue::null(), CellValue::null(),
                    CellValue::from_float(std::numeric_limits<double>::infinity()),
                    CellValue::from_float(std::numeric_limits<double>::quiet_NaN())});
    std::atomic<bool> cancel{false};
    auto imported = driver->import_rows(
        schema, "copy", {"id", "t", "b", "f", "r", "n", "big", "d", "j"}, rows, {}, {}, cancel);
    ASSERT_TRUE(imported) << imported.error().display();
    EXPECT_EQ(imported->written, rows.size());
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        const std::string where = " FROM " + table("copy") + " WHERE id = " + std::to_string(i + 1);
        // Dollar quoting puts the text into the statement without escaping, so the comparison does
        // not rest on the kind of escaping under test. The server compares, and scalar gives its
        // boolean as "true".
        EXPECT_EQ(scalar("SELECT t = $q$" + texts[i] + "$q$" + where), "true") << i;
        EXPECT_EQ(scalar("SELECT b = decode('" +
                         [&] {
                             std::string hex;
                             for (unsigned char c : every_byte) hex += fmt::format("{:02x}", c);
                             return hex;
                         }() +
                         "', 'hex')" + where),
                  "true");
        // One string checks six columns at once, and since || with a NULL gives NULL, it also
        // proves that none of them is NULL. Negative zero keeps its sign, and 1e-7 reads back as a
        // plain numeric.
        EXPECT_EQ(
            scalar(
                "SELECT f::text || ' ' || r::text || ' ' || n::text || ' ' || big::text || ' ' || "
                "d::text || ' ' || (j->>'a' = E'\\t')::text" +
                where),
            "0.1 -0 0.0000001 -9223372036854775808 2024-02-29 true");
    }
    // Only rows 9 and 10 lack these values; a third would mean that a text such as "\N" or "" had
    // turned into NULL.
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("copy") +
                     " WHERE t IS NULL AND b IS NULL AND j IS NULL"),
              "2");
    EXPECT_EQ(scalar("SELECT f::text || ' ' || r::text FROM " + table("copy") + " WHERE id = 10"),
              "Infinity NaN");

    // A value the column's type refuses names its row.
    const std::vector<std::vector<CellValue>> bad = {
        {CellValue::from_int(1), CellValue::from_text("ok")},
        {CellValue::from_text("x"), CellValue::from_text("ok")}};
    // "x" is no integer, so row 2 is refused. Row 1 repeats an id, which is no clash because this
    // table has no key.
    auto refused = driver->import_rows(schema, "copy", {"id", "t"}, bad, {}, {}, cancel);
    ASSERT_FALSE(refused);
    // rfind with position 0 looks only at the start, so this tests for a prefix; the server's own
    // wording may follow.
    EXPECT_EQ(refused.error().display().rfind("Failed to write rows 2\u20132: ", 0), 0u)
        << refused.error().display();
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("copy")), std::to_string(rows.size()));
}

// PostgreSQL's text holds no NUL byte, and libpq reads a text parameter only up to one: a text
// holding one is refused by every statement that binds it, as COPY's row is by the server, and
// never stored or matched cut short at it.
TEST_F(PagingTest, ATextHoldingANulIsRefusedNotCutShort) {
    std::atomic<bool> cancel{false};
    const std::vector<std::vector<CellValue>> rows = {
        {CellValue::from_int(20), CellValue::from_text("fine")},
        {CellValue::from_int(21), CellValue::from_text(std::string("a\0b", 3))}};
    // One message is expected of every path, so a user sees the same refusal whether a COPY, an
    // INSERT, a filter or a session statement met the NUL.
    const std::string refused =
        "PostgreSQL error: invalid byte sequence for encoding \"UTF8\": 0x00";
    struct Case {
        const char* name;
        driver::ImportOptions options;
    };
    // The cases take the import through its different ways of writing: plain, skipping failed
    // rows, updating on conflict and skipping on conflict. Each gets the same two rows, a good one
    // and then one with a NUL.
    const Case cases[] = {
        {"copy", {}},
        {"skip failed rows", {driver::ConflictPolicy{}, true, false}},
        {"update", {driver::ConflictPolicy{driver::ConflictPolicy::Update{{"id"}}}, false, false}},
        {"skip existing",
         {driver::ConflictPolicy{driver::ConflictPolicy::Skip{{"id"}}}, false, false}},
    };
    // Every path reports on its own: each check expects.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto imported = driver->import_rows(schema, "t", {"id", "v"}, rows, c.options, {}, cancel);
        if (c.options.skip_failed_rows) {
            EXPECT_TRUE(imported) << imported.error().display();
            if (imported) {
                EXPECT_EQ(imported->written, 1u);
                EXPECT_EQ(imported->failures.size(), 1u);
                // An EXPECT does not stop the test, so the size is checked again before indexing;
                // failures[0] of an empty vector would be undefined.
                if (!imported->failures.empty()) {
                    EXPECT_EQ(imported->failures[0].message, refused);
                    EXPECT_EQ(imported->failures[0].line, 2u);
                }
            }
        } else {
            EXPECT_FALSE(imported);
            if (!imported) {
                EXPECT_NE(imported.error().display().find(refused), std::string::npos)
                    << imported.error().display();
            }
        }
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("t") + " WHERE id = 21"), "0");
        // Skipping failed rows leaves row 20 behind; removing it gives each case the same ten rows
        // to start from.
        run("DELETE FROM " + table("t") + " WHERE id > 10");
    }

    // Row edits, filters and the query tab's parameters that bind it, each leaving the rows as
    // they were: cut short, the key of a delete or update would name another row.
    run("CREATE TABLE " + table("k") + " (k text PRIMARY KEY, n int)");
    // The keys are the cut forms of those bound below: "a\0b" ends at its NUL as "a", and "b\0zz"
    // as "b". A value cut short would therefore hit a real row, and the contents check would show
    // it.
    run("INSERT INTO " + table("k") + " VALUES ('a', 1), ('b', 2)");
    // Takes the size because a literal with a NUL inside would otherwise end there. It counts the
    // characters without the terminator: "a\0b" is 3.
    const auto nul = [](const char* text, std::size_t size) {
        return CellValue::from_text(std::string(text, size));
    };
    // A result that wrongly succeeds becomes the word "succeeded", so the comparison fails with a
    // readable text and error() is not called on a success.
    const auto failure = [](const auto& result) {
        return result ? std::string("succeeded") : result.error().display();
    };
    const std::string rows_of_t =
        "SELECT string_agg(id || '=' || v, ',' ORDER BY id) FROM " + table("t");
    const std::string rows_of_k =
        "SELECT string_agg(k || '=' || n, ',' ORDER BY k) FROM " + table("k");
    const std::string t_kept = scalar(rows_of_t);
    // Cut at its NUL this value would be "v1" and match row 1, so a count or page that went
    // through would give a plausible wrong answer.
    driver::GridQuery filtered;
    filtered.conditions = {{"v", {nul("v1\0", 3)}, driver::FilterOperator::Eq}};
    driver::PageRequest page;
    page.query = filtered;
    auto opened = driver->open_session({schema, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().display();
    driver::QuerySession& session = **opened;
    // The calls are stored and run one by one in the loop below. They capture by reference, so the
    // filter, page and session above must outlive them.
    struct Bound {
        const char* name;
        std::function<std::string()> refusal;
    };
    const Bound bound[] = {
        {"update",
         [&] {
             return failure(
                 driver->apply_row_edits(schema, "t",
                                         {driver::RowEdit::update({{"id", CellValue::from_int(1)}},
                                                                  {{"v", nul("v\0x", 3)}})},
                                         {}));
         }},
        {"insert",
         [&] {
             return failure(
                 driver->apply_row_edits(schema, "t",
                                         {driver::RowEdit::insert({{"id", CellValue::from_int(30)},
                                                                   {"v", nul("a\0b", 3)}})},
                                         {}));
         }},
        {"delete by key",
         [&] {
             return failure(driver->apply_row_edits(
                 schema, "k", {driver::RowEdit::remove({{"k", nul("a\0b", 3)}})}, {}));
         }},
        {"update by key",
         [&] {
             return failure(driver->apply_row_edits(
                 schema, "k",
                 {driver::RowEdit::update({{"k", nul("b\0zz", 4)}},
                                          {{"n", CellValue::from_int(20)}})},
                 {}));
         }},
        {"count", [&] { return failure(driver->count_rows(schema, "t", filtered.conditions)); }},
        {"page", [&] { return failure(driver->fetch_rows(schema, "t", page)); }},
        {"stream",
         [&] {
             // Counts what reaches the callback: the refusal must come before any row is handed
             // out. The message is also compared whole here, while the loop only looks for it
             // inside the text.
             std::size_t streamed = 0;
             auto stream =
                 driver->stream_rows(schema, "t", filtered, 5, [&](const driver::ResultSet& batch) {
                     streamed += batch.row_count();
                     return false;
                 });
             EXPECT_EQ(streamed, 0u);
             EXPECT_EQ(failure(stream), refused);
             return failure(stream);
         }},
        {"query tab",
         [&] {
             return failure(session.execute_with_params(
                 "INSERT INTO " + table("t") + " VALUES (40, $1)", {nul("a\0b", 3)}, {}));
         }},
        {"query tab read",
         [&] {
             return failure(session.execute_with_params(
                 "SELECT count(*) FROM " + table("t") + " WHERE v = $1", {nul("v1\0", 3)}, {}));
         }},
    };
    for (const Bound& b : bound) {
        SCOPED_TRACE(b.name);
        const std::string refusal = b.refusal();
        EXPECT_NE(refusal.find(refused), std::string::npos) << refusal;
        // Both tables are compared in full after each call, so a change to a wrong row shows under
        // the name of the call that made it.
        EXPECT_EQ(scalar(rows_of_t), t_kept);
        EXPECT_EQ(scalar(rows_of_k), "a=1,b=2");
    }
    // The session goes on after the refusal.
    auto after = session.execute_with_params("SELECT $1::text", {CellValue::from_text("x")}, {});
    ASSERT_TRUE(after) << after.error().display();
    EXPECT_EQ(after->first_cell()->payload(), "x");
}

TEST(CopyText, RowsAndErrorLines) {
    std::string out;
    const std::vector<CellValue> row = {
        CellValue::from_text("a\tb\nc\rd\\e"), CellValue::null(), CellValue::from_text("\\N"),
        CellValue::from_bytes(std::string("\x01", 1)), CellValue::from_int(-5)};
    // Five cells for six columns: the missing one is written as \N, the mark for NULL. The text
    // "\N" has its backslash doubled and so stays apart from it. Byte 0x01 becomes the bytea form
    // \x01, also with a doubled backslash.
    append_copy_row(out, row, 6);
    EXPECT_EQ(out, "a\\tb\\nc\\rd\\\\e\t\\N\t\\\\N\t\\\\x01\t-5\t\\N\n");
    out.clear();
    // A width of 1 writes the first cell alone and drops the rest. Rows are appended to out, hence
    // the clear before.
    append_copy_row(out, row, 1);
    EXPECT_EQ(out, "a\\tb\\nc\\rd\\\\e\n");

    const std::pair<std::string_view, std::optional<std::uint64_t>> contexts[] = {
        {"COPY t, line 3, column id: \"x\"", 3},
        {"COPY t, line 12", 12},
        {"PL/pgSQL function f() line 4 at RAISE\nCOPY t, line 2", 2},
        {"COPY u, line 5", std::nullopt},
        {"COPY t", std::nullopt},
        {"SQL statement \"SELECT 1\"", std::nullopt},
        {"COPY t, line 0", std::nullopt},
    };
    for (const auto& [context, line] : contexts)
        EXPECT_EQ(copy_error_line(context, "t"), line) << context;
    // A value or column name that looks like a context line is not one.
    EXPECT_EQ(copy_error_line("COPY t, line 7, column \"x\": \"COPY t, line 99\"", "t"), 7u);
    EXPECT_EQ(copy_error_line("COPY my, line 9, line 2", "my, line 9"), 2u);
}

// Where COPY would act otherwise than the INSERTs, a stop-mode import writes INSERTs: a role the
// row-level policies apply to has the rows the policies allow written (COPY is refused there), an
// ON INSERT rule applies, and INSERT batches keep to the parameter limit.
TEST_F(PagingTest, ImportWritesInsertsWhereCopyWouldActOtherwise) {
    std::atomic<bool> cancel{false};
    // Roles belong to the whole server, not to the test's schema, so the process id keeps parallel
    // runs apart, and the role is dropped by hand at the end.
    const std::string role = "pgimport_rls_" + std::to_string(getpid());
    const std::string password = "rls-pw-" + std::to_string(getpid());
    (void)driver->execute(std::nullopt, "DROP ROLE IF EXISTS " + quoted(role), 0);
    run("CREATE ROLE " + quoted(role) + " LOGIN PASSWORD '" + password + "'");
    run("GRANT USAGE ON SCHEMA " + quoted(schema) + " TO " + quoted(role));
    run("CREATE TABLE " + table("guarded") + " (id int, owner text)");
    // Enabled but not forced, so the policies bind the new role and not the table's owner; the two
    // halves of this test rest on that difference.
    run("ALTER TABLE " + table("guarded") + " ENABLE ROW LEVEL SECURITY");
    // Without a WITH CHECK clause the USING condition also judges new rows, so the role may insert
    // only rows whose owner is its own name.
    run("CREATE POLICY mine ON " + table("guarded") + " FOR ALL USING (owner = current_user)");
    run("GRANT SELECT, INSERT ON " + table("guarded") + " TO " + quoted(role));
    ConnectSettings role_settings = settings;
    role_settings.user = role;
    role_settings.password = password;
    {
        auto limited = connect(role_settings);
        ASSERT_TRUE(limited) << limited.error().display();
        std::vector<std::vector<CellValue>> rows;
        for (int i = 1; i <= 600; ++i)
            rows.push_back({CellValue::from_int(i), CellValue::from_text(role)});
        std::vector<std::uint64_t> progress;
        auto imported = (*limited)->import_rows(
            schema, "guarded", {"id", "owner"}, rows, {},
            [&](std::uint64_t n) { progress.push_back(n); }, cancel);
        ASSERT_TRUE(imported) << imported.error().display();
        EXPECT_EQ(imported->written, 600u);
        // Progress is a running total, not a batch size: 500 after the first batch, 600 after the
        // remaining 100. COPY would have reported once.
        EXPECT_EQ(progress, (std::vector<std::uint64_t>{500, 600})) << "INSERT batches of 500";
        // A row the policy refuses fails the import as an INSERT would, and nothing stays.
        const std::vector<std::vector<CellValue>> foreign = {
            {CellValue::from_int(700), CellValue::from_text(role)},
            {CellValue::from_int(701), CellValue::from_text("someone else")}};
        // Row 700 satisfies the policy and 701 does not. The count taken later by the owner, who
        // sees every row, must still be 600, so 700 was undone too.
        auto refused =
            (*limited)->import_rows(schema, "guarded", {"id", "owner"}, foreign, {}, {}, cancel);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().display().find("row-level security"), std::string::npos)
            << refused.error().display();
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("guarded")), "600");
    // The owner, to whom the policies do not apply, still goes through COPY: one batch.
    std::vector<std::uint64_t> owner_progress;
    std::vector<std::vector<CellValue>> more;
    // Owner "x" breaks the policy, so these rows also show that it is not applied to the table's
    // owner.
    for (int i = 1; i <= 600; ++i)
        more.push_back({CellValue::from_int(1000 + i), CellValue::from_text("x")});
    ASSERT_TRUE(driver->import_rows(
        schema, "guarded", {"id", "owner"}, more, {},
        [&](std::uint64_t n) { owner_progress.push_back(n); }, cancel));
    EXPECT_EQ(owner_progress, (std::vector<std::uint64_t>{600}));
    (void)driver->execute(std::nullopt, "DROP OWNED BY " + quoted(role), 0);
    (void)driver->execute(std::nullopt, "DROP ROLE IF EXISTS " + quoted(role), 0);

    struct Case {
        const char* name;
        std::vector<std::string> setup;
        std::string check;  // after importing 600 rows into "target"
        std::string expected;
    };
    // COPY does not run ON INSERT rules and does not write to a plain view, so the first two
    // counts of 600 need INSERTs. In the third, 600 rows make batches of 500 and 100, so the
    // statement trigger fires twice where a single COPY would fire it once.
    const std::vector<Case> cases = {
        {"an ON INSERT rule applies",
         {"CREATE TABLE " + table("target") + " (id int)",
          "CREATE TABLE " + table("audit") + " (id int)",
          "CREATE RULE logged AS ON INSERT TO " + table("target") + " DO ALSO INSERT INTO " +
              table("audit") + " VALUES (NEW.id)"},
         "SELECT count(*) FROM " + table("audit"),
         "600"},
        {"a view takes the rows into its table",
         {"CREATE TABLE " + table("base") + " (id int)",
          "CREATE VIEW " + table("target") + " AS SELECT id FROM " + table("base")},
         "SELECT count(*) FROM " + table("base"),
         "600"},
        {"a statement trigger fires once per INSERT batch",
         {"CREATE TABLE " + table("target") + " (id int)",
          "CREATE TABLE " + table("fired") + " (n int)",
          "CREATE FUNCTION " + quoted(schema) +
              ".note() RETURNS trigger LANGUAGE plpgsql AS "
              "$$BEGIN INSERT INTO " +
              table("fired") + " VALUES (1); RETURN NULL; END$$",
          "CREATE TRIGGER noted AFTER INSERT ON " + table("target") +
              " FOR EACH STATEMENT EXECUTE FUNCTION " + quoted(schema) + ".note()"},
         "SELECT count(*) FROM " + table("fired"),
         "2"},
    };
    // The results of the drops are ignored because target is a table in some cases and a view in
    // another, and PostgreSQL refuses to drop one kind with the statement for the other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)driver->execute(std::nullopt,
                              "DROP TABLE IF EXISTS " + table("target") + ", " + table("audit") +
                                  ", " + table("base") + ", " + table("fired") + " CASCADE",
                              0);
        (void)driver->execute(std::nullopt, "DROP VIEW IF EXISTS " + table("target"), 0);
        for (const auto& sql : c.setup) run(sql);
        std::vector<std::vector<CellValue>> ids;
        for (int i = 1; i <= 600; ++i) ids.push_back({CellValue::from_int(i)});
        auto imported = driver->import_rows(schema, "target", {"id"}, ids, {}, {}, cancel);
        EXPECT_TRUE(imported) << imported.error().display();
        EXPECT_EQ(scalar(c.check), c.expected);
    }
    // A GENERATED ALWAYS identity is refused as an INSERT refuses it.
    run("CREATE TABLE " + table("ident") + " (id int GENERATED ALWAYS AS IDENTITY, v text)");
    const std::vector<std::vector<CellValue>> given = {
        {CellValue::from_int(5), CellValue::from_text("a")}};
    // COPY would store the given id in such a column, while a plain INSERT is refused, so the
    // failure shows that INSERT semantics hold.
    EXPECT_FALSE(driver->import_rows(schema, "ident", {"id", "v"}, given, {}, {}, cancel));
    EXPECT_EQ(scalar("SELECT count(*) FROM " + table("ident")), "0");
}

// The batches go on in one COPY, ended after some 32 MiB of rows and at the import's end: a
// refused row is named by its own line, whether it came in an earlier batch or an earlier COPY,
// and nothing stays.
TEST_F(PagingTest, ACopyRefusingARowNamesItsLineAcrossBatches) {
    run("CREATE TABLE " + table("many") + " (id int PRIMARY KEY, v text)");
    const std::string small = "v";
    // One MiB a row lets 40 rows pass the 32 MiB mark, which a test with short values would need
    // far more rows to reach.
    const std::string megabyte(std::size_t{1} << 20, 'x');
    struct Case {
        std::uint64_t rows;
        std::uint64_t refused;  // the row repeating row 1's key
        // A reference, so that the cases do not copy the large text; small and megabyte have to
        // outlive them.
        const std::string& text;
    };
    const Case cases[] = {
        {25'000, 12'345, small},  // an earlier batch, told at the end
        {40, 3, megabyte},        // the first COPY, told as it ends amid the import
        {40, 38, megabyte},       // the second COPY
    };
    std::atomic<bool> cancel{false};
    for (const Case& c : cases) {
        std::vector<std::vector<CellValue>> rows;
        // The refused row takes id 1 again: with refused 3 the ids run 1, 2, 1, 4. Every other id
        // is unique, so just one row can clash.
        for (std::uint64_t i = 1; i <= c.rows; ++i)
            rows.push_back({CellValue::from_int(static_cast<std::int64_t>(i == c.refused ? 1 : i)),
                            CellValue::from_text(c.text)});
        auto imported = driver->import_rows(schema, "many", {"id", "v"}, rows, {}, {}, cancel);
        ASSERT_FALSE(imported) << c.refused;
        const std::string said = imported.error().display();
        // The argument is used twice, giving for example "rows 38–38". A number counted from the
        // start of the second COPY would be far smaller and would not match.
        EXPECT_NE(said.find(fmt::format("Failed to write rows {0}\u2013{0}: ", c.refused)),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("duplicate key"), std::string::npos) << said;
        // For row 38 this means that the rows of the first COPY, already ended, are undone as
        // well. It also leaves the table empty for the next case.
        EXPECT_EQ(scalar("SELECT count(*) FROM " + table("many")), "0");
    }
}

// A statement takes at most 65535 parameters. With 200 columns, 65535 / 200 gives 327 whole rows.
// With 100 it would give 655, which the cap of 500 lowers. With 70000 not even one row fits, and
// the result is still 1, never 0.
TEST(ImportBatches, StayWithinTheParameterLimit) {
    EXPECT_EQ(import_rows_per_batch(200), 327u);
    EXPECT_EQ(import_rows_per_batch(100), 500u);
    EXPECT_EQ(import_rows_per_batch(70000), 1u);
}

TEST_F(PagingTest, ImportOptionsSkipFailedRowsAndEmptyFirst) {
    import::testing::check_import_options(
        *driver, schema, "opts",
        [&] {
            // Dropping first lets this callback run repeatedly, each time giving the same start:
            // one row, id 100 with 'old'.
            run("DROP TABLE IF EXISTS " + table("opts"));
    run("CREATE TABLE " + table("opts") + " (id int PRIMARY KEY, v text)");
    run("INSERT INTO " + table("opts") + " VALUES (100, 'old')");
},
        [&] {
    // A failed count reads as 0 here, so an expected count of 0 does not by itself prove that the
    // table could be read.
    return driver->count_rows(schema, "opts", {}).value_or(0); },
        "Failed to write rows 3\u20133: ");  // COPY names the failing row
}  // namespace

TEST_F(PagingTest, ImportEndsAtALineTheSourceCannotReadPast) {
    import::testing::check_source_that_cannot_go_on(
        *driver, schema, "source_end",
        [&] {
            run("DROP TABLE IF EXISTS " + table("source_end"));
    run("CREATE TABLE " + table("source_end") + " (id int PRIMARY KEY, v text)");
    run("INSERT INTO " + table("source_end") + " VALUES (100, 'old')");
},
        [&] {
    return driver->count_rows(schema, "source_end", {}).value_or(0); });
}  // namespace velmo::db::postgres

TEST_F(PagingTest, ImportUpdatingRowsAppliesRepeatedKeysInTheFilesOrder) {
    const std::string up = table("up");
    import::testing::check_repeated_keys_apply_in_order(
        *driver, schema, "up",
        [&] {
            run("DROP TABLE IF EXISTS " + up);
    // b has a default, so a row inserted without naming b reads 'kept' there, while an insert that
    // wrote NULL into it would not.
    run("CREATE TABLE " + up + " (n int PRIMARY KEY, a text, b text DEFAULT 'kept')");
},
        [&] {
    auto result =
        driver->execute(std::nullopt, "SELECT a || '/' || b FROM " + up + " WHERE n = 1", 1);
    // A failed query, no row for n = 1 or a cell that is not text all give "?". If a or b is NULL
    // the whole concatenation is NULL, so that case cannot pass for a real value.
    const auto* cell = result ? result->first_cell() : nullptr;
    return cell && cell->holds_text() ? std::string(cell->payload()) : std::string("?");
        },
        [&] {
    return driver->count_rows(schema, "up", {}).value_or(0); }, 600);
}

// A key column whose collation is blind to case takes "a" and "A" as one key: the later line
// updates the row whatever batch the two fall in.
TEST_F(PagingTest, ImportUpdatingRowsTakesKeysACollationHoldsEqualAsRepeats) {
    const std::string ci = quoted(schema) + ".ci";
    // Level 2 strength ignores case. The collation must also be nondeterministic: a deterministic
    // one breaks ties by bytes, and "a" and "A" would stay two keys.
    run("CREATE COLLATION " + ci +
        " (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
    run("CREATE TABLE " + table("ci_up") + " (k text COLLATE " + ci + " PRIMARY KEY, a text)");
    const auto text = [](const char* t) { return driver::CellValue::from_text(t); };
    // One INSERT with ON CONFLICT DO UPDATE may not touch a row twice, so "a" and "A" cannot
    // simply go into the same statement. Comparing the keys by their bytes would miss that they
    // are repeats.
    const std::vector<std::vector<driver::CellValue>> rows{
        {text("a"), text("first")}, {text("b"), text("x")}, {text("A"), text("second")}};
    driver::ImportOptions options;
    options.conflict.value = driver::ConflictPolicy::Update{{"k"}};
    const std::atomic<bool> go{false};
    auto imported = driver->import_rows(schema, "ci_up", {"k", "a"}, rows, options, {}, go);
    ASSERT_TRUE(imported) << imported.error().display();
    // Written counts the lines applied, so it is 3 although the table ends with two rows.
    EXPECT_EQ(imported->written, 3u);
    EXPECT_EQ(driver->count_rows(schema, "ci_up", {}).value_or(0), 2u);
    // The comparison uses the column's collation, so it finds the row whether its key is stored as
    // "a" or "A".
    auto result =
        driver->execute(std::nullopt, "SELECT a FROM " + table("ci_up") + " WHERE k = 'a'", 1);
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_NE(result->first_cell(), nullptr);
    EXPECT_EQ(result->first_cell()->payload(), "second");
}

TEST_F(PagingTest, ImportConflictPoliciesMeetExistingRows) {
    import::testing::check_conflict_policies(
        *driver, schema, "conflicts",
        [&] {
            run("DROP TABLE IF EXISTS " + table("conflicts"));
    run("CREATE TABLE " + table("conflicts") + " (id int PRIMARY KEY, v text)");
    // The row already there is what the imported rows can clash with, and the query passed below
    // reads its v to tell whether it was kept or replaced.
    run("INSERT INTO " + table("conflicts") + " VALUES (100, 'old')");
},
        "SELECT v FROM " + table("conflicts") + " WHERE id = 100",
        [&] {
    return driver->count_rows(schema, "conflicts", {}).value_or(0); });
}  // namespace velmo::db::postgres

}  // namespace velmo::db::postgres
}  // namespace velmo::db::postgres
