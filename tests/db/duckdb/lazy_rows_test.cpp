#include <duckdb.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "db/driver/row_window.h"
#include "db/duckdb/connection.h"
#include "db/duckdb/statement_runner.h"
#include "db/typed_cell.h"
#include "transfer/display.h"

namespace velmo::db::duckdb {
namespace {

using driver::CellValue;
using driver::ResultSet;
using testing::typed_cell;

// One column per kind of value the driver reads, over `i`; every eleventh row is null (but for a
// fixed-size list, which a CASE cannot give).
const char* const kColumns[] = {
    "(i % 100)::TINYINT",
    "(i % 30000)::SMALLINT",
    "i::INTEGER",
    "i * 1000000007",
    "(i % 200)::UTINYINT",
    "(i % 60000)::USMALLINT",
    "i::UINTEGER * 3",
    "i::UBIGINT * 1000000000000",
    "i % 2 = 0",
    "(i / 7.0)::FLOAT",
    "i / 3.0",
    "'name-' || i",
    "repeat('long text ', i % 7) || i",
    "'héllo ' || i",
    "'\\x00\\xFF'::BLOB || encode(i::VARCHAR)",
    "encode(repeat('b', i % 30))",
    "CASE WHEN i % 5000 = 7 THEN repeat('z', 1500000) ELSE 'short' END",
    "DATE '2020-01-01' + (i % 1000)::INTEGER",
    "TIMESTAMP '2020-01-01' + i * INTERVAL '1 second 1 microsecond'",
    "TIMESTAMPTZ '2020-01-01 00:00:00+00' + i * INTERVAL '1 minute'",
    "(TIMESTAMP '2020-01-01' + i * INTERVAL '1 second')::TIMESTAMP_S",
    "(TIMESTAMP '2020-01-01' + i * INTERVAL '1 millisecond')::TIMESTAMP_MS",
    "make_timestamp_ns(i * 1000000001)",
    "TIME '00:00:00' + i * INTERVAL '1 second'",
    "('13:05:09+0' || (i % 10))::TIMETZ",
    "i * INTERVAL '1 day 1 microsecond'",
    "i::HUGEINT * 100000000000000000000",
    "i::UHUGEINT * 100000000000000000000",
    "(i / 1000)::DECIMAL(18,3)",
    "(i % 999 / 100)::DECIMAL(5,2)",
    "(i / 7)::DECIMAL(38,10)",
    "md5(i::VARCHAR)::UUID",
    "(['sad', 'ok', 'happy'])[i % 3 + 1]::mood",
    "[i, NULL, i + 1]",
    "[[('x' || i)]]",
    "[i, i + 1]::INTEGER[2]",
    "{'a': i, 'b': 'x' || i, 'c': [i / 2.0]}",
    "MAP {i: 'v' || i}",
    "('1010' || (i % 2))::BIT",
    "union_value(n := i)",
    "'1970-01-01 00:00:00+00'::TIMESTAMPTZ",
    "'infinity'::DATE",
};

// Rows enough for several lazy ranges: the first is one chunk, the next ones several.
constexpr int kRows = 40000;

std::string wide_select() {
    std::string sql = "SELECT ";
    int c = 0;
    for (const char* column : kColumns) {
        if (c > 0) sql += ", ";
        const std::string value = column;
        sql += (value.ends_with("[2]") ? value
                                       : "CASE WHEN i % 11 = 0 THEN NULL ELSE " + value + " END") +
               " AS c" + std::to_string(c++);
    }
    return sql + " FROM range(" + std::to_string(kRows) + ") AS r(i) ORDER BY i";
}

class DuckDbLazyRowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(duckdb_open(nullptr, &database_), DuckDBSuccess);
        ASSERT_EQ(duckdb_connect(database_, &connection_), DuckDBSuccess);
        ASSERT_EQ(
            duckdb_query(connection_, "CREATE TYPE mood AS ENUM ('sad', 'ok', 'happy')", nullptr),
            DuckDBSuccess);
    }
    void TearDown() override { close(); }
    void close() {
        if (connection_) duckdb_disconnect(&connection_);
        if (database_) duckdb_close(&database_);
    }

    // The query streamed, as a read runs, its cells built as `building` says; or, with
    // `materialised`, materialised as a read of every row runs, the rows keeping the result.
    ResultSet read(const std::string& sql, CellBuilding building,
                   std::uint64_t row_limit = UINT64_MAX, bool materialised = false) {
        auto prepared = prepare(connection_, sql);
        EXPECT_TRUE(prepared) << prepared.error().display();
        if (!prepared) return {};
        ResultHandle result;
        auto started = materialised ? bind_and_execute(prepared->get(), {}, result)
                                    : bind_and_stream(prepared->get(), {}, result);
        EXPECT_TRUE(started) << started.error().display();
        if (!started) return {};
        auto rows = materialised ? keep_rows(result, row_limit)
                                 : collect_rows(result.get(), row_limit, building);
        EXPECT_TRUE(rows) << rows.error().display();
        return rows ? std::move(*rows) : ResultSet();
    }
    ResultSet kept(const std::string& sql, std::uint64_t row_limit = UINT64_MAX) {
        return read(sql, CellBuilding::WhenRead, row_limit, true);
    }
    // The rows built when first read: of the streamed chunks, or of the materialised result.
    ResultSet lazy(const std::string& sql, bool materialised,
                   std::uint64_t row_limit = UINT64_MAX) {
        return materialised ? kept(sql, row_limit) : read(sql, CellBuilding::WhenRead, row_limit);
    }

    duckdb_database database_ = nullptr;
    duckdb_connection connection_ = nullptr;
};

// Every cell of `rows` as a visit gives it, the lazy rows decoded into the visit's own cells.
std::vector<CellValue> visited(const ResultSet& rows) {
    std::vector<CellValue> cells;
    rows.visit_rows(0, rows.row_count(), [&](std::size_t, std::span<const CellValue> run) {
        cells.insert(cells.end(), run.begin(), run.end());
        return true;
    });
    return cells;
}

// Every cell of `rows`, each lazy range's from a copy decoded on `threads` threads.
std::vector<CellValue> decoded(const ResultSet& rows, std::size_t threads) {
    std::vector<CellValue> cells;
    ResultSet::DecodedRange range;
    for (std::size_t r = 0; r < rows.row_count(); ++r) {
        const bool copied = range.holds(r) || rows.decode_range(r, range, threads);
        for (const CellValue& cell : copied ? range.row(r) : rows.row(r)) cells.push_back(cell);
    }
    return cells;
}

std::vector<CellValue> every_cell(const ResultSet& rows) {
    std::vector<CellValue> cells;
    for (std::size_t r = 0; r < rows.row_count(); ++r)
        for (const CellValue& cell : rows.row(r)) cells.push_back(cell);
    return cells;
}

// Cells built when first read, of streamed chunks or of a materialised result, are the cells
// built as the chunks come, whichever way they are read: row by row from the end, through a visit
// that fills nothing, or after the database that gave them is closed.
TEST_F(DuckDbLazyRowsTest, CellsBuiltWhenReadAreTheCellsBuiltAtOnce) {
    const std::string sql = wide_select();
    const ResultSet eager = read(sql, CellBuilding::Now);
    ASSERT_EQ(eager.row_count(), static_cast<std::size_t>(kRows));
    ASSERT_EQ(eager.lazy_rows_left(), 0u);
    const std::vector<CellValue> expected = every_cell(eager);

    for (const bool materialised : {false, true}) {
        SCOPED_TRACE(materialised ? "materialised" : "streamed");
        const ResultSet backwards = lazy(sql, materialised);
        EXPECT_EQ(backwards.lazy_rows_left(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(backwards.columns(), eager.columns());
        for (std::size_t r = backwards.row_count(); r-- > 0;) {
            const auto got = backwards.row(r);
            const auto want = eager.row(r);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin(), want.end()))
                << "row " << r << ": " << driver::cell_display_text(got[0]);
        }
        EXPECT_EQ(backwards.lazy_rows_left(), 0u);
        EXPECT_EQ(backwards, eager);

        const ResultSet visits = lazy(sql, materialised);
        EXPECT_EQ(visited(visits), expected);
        EXPECT_EQ(visits.lazy_rows_left(), static_cast<std::size_t>(kRows));
        EXPECT_EQ(visits, eager);

        // A range's copy is the same cut across threads, whatever the machine's count.
        const ResultSet copies = lazy(sql, materialised);
        for (const std::size_t threads : {1, 2, 5}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(decoded(copies, threads), expected);
        }
        EXPECT_EQ(copies.lazy_rows_left(), static_cast<std::size_t>(kRows));
    }

    ResultSet outliving = read(sql, CellBuilding::WhenRead);
    ResultSet kept_outliving = kept(sql);
    close();
    EXPECT_EQ(every_cell(outliving), expected);
    EXPECT_EQ(visited(kept_outliving), expected);
    EXPECT_EQ(every_cell(kept_outliving), expected);
}

// The same cells when a visit and readers on other threads go through the rows at once.
TEST_F(DuckDbLazyRowsTest, CellsReadOnSeveralThreadsAtOnce) {
    const std::string sql = wide_select();
    const ResultSet eager = read(sql, CellBuilding::Now);
    const std::vector<CellValue> expected = every_cell(eager);
    for (const bool materialised : {false, true}) {
        SCOPED_TRACE(materialised ? "materialised" : "streamed");
        const ResultSet rows = lazy(sql, materialised);
        std::vector<CellValue> by_visit;
        std::vector<std::vector<CellValue>> by_reader(3);
        {
            std::vector<std::jthread> threads;
            threads.emplace_back([&] { by_visit = visited(rows); });
            for (auto& cells : by_reader) threads.emplace_back([&] { cells = every_cell(rows); });
        }
        EXPECT_EQ(by_visit, expected);
        for (const auto& cells : by_reader) EXPECT_EQ(cells, expected);
    }
}

// Rows whose every column DuckDB hands as a typed vector go to a visit of typed columns as they
// lie, from any first row on, with the values their cells get, also where a row cap or a range
// cuts a chunk; the rows stay unfilled. A column
// with no such form (a FLOAT, a DECIMAL) sends every row to the visit of cells.
TEST_F(DuckDbLazyRowsTest, TypedColumnsHoldTheValuesOfTheCells) {
    std::string typed = "SELECT ";
    int c = 0;
    for (const char* column : {
             "(i % 100 - 50)::TINYINT",
             "(i % 30000)::SMALLINT",
             "(-i)::INTEGER",
             "i * -1000000007",
             "(i % 200)::UTINYINT",
             "(i % 60000)::USMALLINT",
             "i::UINTEGER * 3",
             "i::UBIGINT * 1000000000000",
             "i % 2 = 0",
             "i / 3.0",
             "'name-' || i",
             "repeat('long text ', i % 7) || i",
             "'héllo ' || i",
             "'\\x00\\xFF'::BLOB || encode(i::VARCHAR)",
             "DATE '2020-01-01' + (i % 1000)::INTEGER",
             ("CASE i % 4 WHEN 0 THEN '5877642-06-25 (BC)'::DATE WHEN 1 THEN '5881580-07-10'::DATE "
              "WHEN 2 THEN 'infinity'::DATE ELSE '-infinity'::DATE END"),
             "TIMESTAMP '2020-01-01' + i * INTERVAL '1 second 1 microsecond'",
             ("CASE i % 3 WHEN 0 THEN '290309-12-22 (BC) 00:00:00'::TIMESTAMP WHEN 1 THEN "
              "'294247-01-10 04:00:54.775806'::TIMESTAMP ELSE 'infinity'::TIMESTAMP END"),
             "TIMESTAMPTZ '2020-01-01 00:00:00+00' + i * INTERVAL '1 minute'",
             "(TIMESTAMP '2020-01-01' + i * INTERVAL '1 second')::TIMESTAMP_S",
             "(TIMESTAMP '2020-01-01' + i * INTERVAL '1 millisecond')::TIMESTAMP_MS",
             "make_timestamp_ns(i * 1000000001)",
             "('13:05:09+0' || (i % 10))::TIMETZ",
         }) {
        if (c > 0) typed += ", ";
        typed += std::string("CASE WHEN i % 11 = 0 THEN NULL ELSE ") + column + " END AS c" +
                 std::to_string(c++);
    }
    typed +=
        ", NULL::BIGINT AS all_null FROM range(" + std::to_string(kRows) + ") AS r(i) ORDER BY i";
    const std::string untyped = "SELECT i, (i / 7.0)::FLOAT AS f FROM range(5000) AS r(i)";

    struct Seen {
        std::size_t typed_rows = 0;
        std::size_t cell_rows = 0;
        std::size_t next = 0;  // the row the next visit should start at
        bool in_order = true;
    };
    const auto visit = [](const ResultSet& rows, const ResultSet& eager, std::size_t first,
                          std::size_t end, Seen& seen) {
        seen.next = first;
        rows.visit_rows(
            first, end,
            [&](std::size_t at, std::span<const CellValue> cells) {
                seen.in_order = seen.in_order && at == seen.next;
                const std::size_t count = cells.size() / rows.column_count();
                seen.cell_rows += count;
                seen.next = at + count;
                return true;
            },
            [&](std::size_t at, std::size_t count, std::span<const driver::TypedColumn> columns) {
                seen.in_order = seen.in_order && at == seen.next;
                EXPECT_EQ(columns.size(), rows.column_count());
                for (std::size_t r = 0; r < count; ++r)
                    for (std::size_t k = 0; k < columns.size(); ++k)
                        EXPECT_EQ(typed_cell(columns[k], r), eager.cell(at + r, k))
                            << "row " << at + r << " column " << k;
                seen.typed_rows += count;
                seen.next = at + count;
                return !::testing::Test::HasFailure();
            },
            driver::decode_worker_count());
    };
    // Texts of 1.5 KB cut each chunk into several ranges, so a visit starts inside a chunk.
    const std::string long_texts =
        "SELECT i, CASE WHEN i % 5 = 0 THEN NULL ELSE repeat('x', 1500 + i % 7) || i END AS t, "
        "CASE WHEN i % 3 = 0 THEN NULL ELSE DATE '2020-01-01' + (i % 1000)::INTEGER END AS d "
        "FROM range(12000) AS r(i) ORDER BY i";
    struct Case {
        const char* name;
        const std::string& sql;
        std::uint64_t cap;
        std::size_t rows;
    };
    const Case cases[] = {
        {"every row", typed, UINT64_MAX, kRows},
        // The cap cuts the second chunk.
        {"capped inside a chunk", typed, 3001, 3001},
        {"long texts", long_texts, UINT64_MAX, 12000},
        {"long texts capped inside a range", long_texts, 5000, 5000},
    };
    for (const Case& each : cases) {
        const std::size_t n = each.rows;
        const ResultSet eager = read(each.sql, CellBuilding::Now, each.cap);
        ASSERT_EQ(eager.row_count(), n) << each.name;
        for (const bool materialised : {false, true}) {
            SCOPED_TRACE(std::string(each.name) + (materialised ? ", materialised" : ", streamed"));
            const ResultSet rows = lazy(each.sql, materialised, each.cap);
            ASSERT_EQ(rows.row_count(), n);
            for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, kRows},
                                           {1, 2047},
                                           {2047, 2049},
                                           {1000, kRows},
                                           {12345, 30001},
                                           {n - 1, n}}) {
                const std::size_t first = std::min(from, n);
                const std::size_t end = std::min(to, n);
                if (first >= end) continue;
                Seen seen;
                visit(rows, eager, first, end, seen);
                EXPECT_TRUE(seen.in_order);
                EXPECT_EQ(seen.next, end);
                EXPECT_EQ(seen.typed_rows, end - first) << "from " << first;
                EXPECT_EQ(seen.cell_rows, 0u);
            }
            EXPECT_EQ(rows.lazy_rows_left(), n);
            // Filled rows are read in place.
            (void)rows.row(n - 1);
            Seen seen;
            visit(rows, eager, 0, n, seen);
            EXPECT_TRUE(seen.in_order);
            EXPECT_GT(seen.cell_rows, 0u);
            EXPECT_EQ(seen.typed_rows + seen.cell_rows, n);
        }
    }
    for (const bool materialised : {false, true}) {
        SCOPED_TRACE(materialised ? "materialised" : "streamed");
        const ResultSet mixed = lazy(untyped, materialised);
        Seen cells_only;
        visit(mixed, read(untyped, CellBuilding::Now), 0, 5000, cells_only);
        EXPECT_EQ(cells_only.typed_rows, 0u);
        EXPECT_EQ(cells_only.cell_rows, 5000u);
    }
}

// A row cap cuts both alike; a failing query fails both alike.
TEST_F(DuckDbLazyRowsTest, RowCapAndFailureAsWhenBuiltAtOnce) {
    const std::string sql = wide_select();
    for (const std::uint64_t cap : {0ULL, 1ULL, 2048ULL, 2049ULL, 20000ULL}) {
        const ResultSet eager = read(sql, CellBuilding::Now, cap);
        for (const bool materialised : {false, true}) {
            const ResultSet rows = lazy(sql, materialised, cap);
            EXPECT_TRUE(rows.truncated) << cap << " " << materialised;
            EXPECT_EQ(rows.row_count(), cap) << materialised;
            EXPECT_EQ(rows, eager) << cap << " " << materialised;
        }
    }
    // All the rows under a cap as large: nothing cut.
    const ResultSet whole = kept(sql, kRows);
    EXPECT_FALSE(whole.truncated);
    EXPECT_EQ(whole, read(sql, CellBuilding::Now));
    // On one thread: with several, the engine may report the interrupt of the other threads
    // instead of the statement's own error.
    ASSERT_EQ(duckdb_query(connection_, "SET threads = 1", nullptr), DuckDBSuccess);
    const std::string failing =
        "SELECT CASE WHEN i < 3000000 THEN i ELSE error('late') END AS v FROM range(4000000) AS "
        "r(i)";
    for (const CellBuilding building : {CellBuilding::Now, CellBuilding::WhenRead}) {
        auto prepared = prepare(connection_, failing);
        ASSERT_TRUE(prepared);
        ResultHandle result;
        ASSERT_TRUE(bind_and_stream(prepared->get(), {}, result));
        auto rows = collect_rows(result.get(), UINT64_MAX, building);
        ASSERT_FALSE(rows);
        EXPECT_NE(rows.error().display().find("late"), std::string::npos) << rows.error().display();
    }
    auto failed = run_statement(connection_, failing, {}, UINT64_MAX);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().display().find("late"), std::string::npos) << failed.error().display();
}

// The rows of each lazy range, from the last range to the first: reading a range's last row
// with the range before it unfilled fills that range alone.
std::vector<std::size_t> range_rows_backwards(const ResultSet& rows) {
    std::vector<std::size_t> ranges;
    std::size_t end = rows.row_count();
    while (end > 0) {
        const std::size_t left = rows.lazy_rows_left();
        (void)rows.row(end - 1);
        const std::size_t filled = left - rows.lazy_rows_left();
        if (filled == 0 || filled > end) break;
        ranges.push_back(filled);
        end -= filled;
    }
    return ranges;
}

// Long texts, alone, beside other columns or inside lists and structs, cut the result into ranges
// of a few megabytes each, however many rows that is, and every row is in one of them.
TEST_F(DuckDbLazyRowsTest, RangesOfLongTextsStayFewMegabytes) {
    constexpr std::size_t kMostRangeBytes = std::size_t{4} << 20;
    struct Case {
        std::size_t text_bytes;
        int rows;
        std::string columns;  // "@" for the long text
    };
    for (const Case& c :
         {Case{1000, 20000, "@"}, Case{100000, 300, "@"}, Case{3000000, 5, "@"},
          Case{200, 40000, "@"}, Case{200, 40000, "CASE WHEN i % 7 = 0 THEN NULL ELSE @ END"},
          Case{30000, 3000, "@, i::INTEGER, NULL::VARCHAR"}, Case{20000, 3000, "[@, 'short']"},
          Case{20000, 3000, "{'s': @, 'n': i}"}}) {
        std::string columns = c.columns;
        columns.replace(columns.find('@'), 1,
                        "repeat('x', " + std::to_string(c.text_bytes) + ") || i");
        const std::string sql =
            "SELECT " + columns + " FROM range(" + std::to_string(c.rows) + ") AS r(i) ORDER BY i";
        const ResultSet eager = read(sql, CellBuilding::Now);
        for (const bool materialised : {false, true}) {
            const ResultSet rows = lazy(sql, materialised);
            const std::vector<std::size_t> ranges = range_rows_backwards(rows);
            std::size_t total = 0;
            for (const std::size_t range : ranges) {
                EXPECT_LE(range * c.text_bytes, kMostRangeBytes) << sql << " " << materialised;
                total += range;
            }
            EXPECT_EQ(total, static_cast<std::size_t>(c.rows)) << sql << " " << materialised;
            EXPECT_EQ(rows.lazy_rows_left(), 0u);
            EXPECT_EQ(rows, eager) << sql << " " << materialised;
        }
    }
}

// A materialised result of any length or shape, its chunks looked at on one thread or several,
// gives the cells built at once: none, one row, one chunk, chunks just too few to be shared,
// a last chunk of one row, whole chunks of nulls, chunks of long texts cut into several ranges,
// the rows a filter kept, and columns read through Arrow.
TEST_F(DuckDbLazyRowsTest, MaterialisedResultsOfEveryLengthAsWhenBuiltAtOnce) {
    const std::string mixed =
        "i, i / 3.0 AS d, 'name-' || i AS t, DATE '2020-01-01' + (i % 1000)::INTEGER AS day";
    struct Case {
        std::string columns;
        std::string from;
    };
    const Case cases[] = {
        {mixed, "range(0) AS r(i)"},
        {mixed, "range(1) AS r(i)"},
        {mixed, "range(2048) AS r(i)"},
        {mixed, "range(16384) AS r(i)"},
        {mixed, "range(34817) AS r(i)"},
        {"CASE WHEN i < 20480 OR i >= 40960 THEN NULL ELSE i END AS n, CASE WHEN i < 30000 THEN "
         "NULL ELSE 'x' || i END AS t",
         "range(61440) AS r(i)"},
        {"i, CASE WHEN i % 9 = 0 THEN NULL ELSE repeat('x', 1500 + i % 7) || i END AS t",
         "range(45000) AS r(i)"},
        {mixed, "range(200000) AS r(i) WHERE i % 7 = 0 OR i BETWEEN 90000 AND 99999"},
        {"i, [i, i + 1] AS l", "range(40000) AS r(i)"},
    };
    for (const Case& each : cases) {
        const std::string sql = "SELECT " + each.columns + " FROM " + each.from + " ORDER BY i";
        SCOPED_TRACE(sql);
        const ResultSet eager = read(sql, CellBuilding::Now);
        const std::vector<CellValue> expected = every_cell(eager);
        const ResultSet rows = kept(sql);
        EXPECT_EQ(rows.row_count(), eager.row_count());
        EXPECT_FALSE(rows.truncated);
        EXPECT_EQ(visited(rows), expected);
        EXPECT_EQ(decoded(rows, 3), expected);
        EXPECT_EQ(every_cell(rows), expected);
    }
}

// The texts a row window has written beside its copies as it decoded them are the texts the
// grid writes of the same cells, over the edge values of every number kind and rows enough for
// several ranges: of a materialised result (written as each part is filled) and of a streamed
// one (once the range is).
TEST_F(DuckDbLazyRowsTest, TextsWrittenWhileDecodingAreTheCellsOwn) {
    const std::string edges =
        "SELECT i, CASE i % 13 WHEN 0 THEN NULL WHEN 1 THEN 'NaN'::DOUBLE WHEN 2 THEN "
        "'-inf'::DOUBLE WHEN 3 THEN 'inf'::DOUBLE WHEN 4 THEN -0.0::DOUBLE WHEN 5 THEN "
        "1.7976931348623157e308 WHEN 6 THEN 4.9e-324 WHEN 7 THEN -2.2250738585072014e-308 WHEN 8 "
        "THEN 9007199254740993.0 ELSE i / 3.0 END AS d, CASE i % 5 WHEN 0 THEN "
        "-9223372036854775808 WHEN 1 THEN 9223372036854775807 ELSE -i END AS n, CASE WHEN i % 3 = "
        "0 THEN 18446744073709551615::UBIGINT ELSE i::UBIGINT END AS u, (i % 200 - 100)::TINYINT "
        "AS t, 'name-' || i AS s, DATE '2020-01-01' + (i % 1000)::INTEGER AS day FROM "
        "range(120000) AS r(i) ORDER BY i";
    // Chunks too large for a range are cut, so ranges end inside a chunk.
    const std::string cut =
        "SELECT i, repeat('x', 1500 + i % 7) AS pad, i / 7.0 AS d, -i AS n FROM range(30000) AS "
        "r(i) ORDER BY i";
    const struct {
        std::string sql;
        bool materialised;
    } cases[] = {{edges, true}, {edges, false}, {wide_select(), false}, {cut, true}, {cut, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.sql.substr(0, 40) + (each.materialised ? " materialised" : " streamed"));
        const ResultSet rows = lazy(each.sql, each.materialised);
        ASSERT_GT(rows.row_count(), 0u);
        driver::RowWindow window;
        window.write_texts_with(
            {transfer::display::kFloatTextRoom, transfer::display::put_number_text});
        std::size_t written = 0;
        for (std::size_t r = 0; r < rows.row_count(); ++r) {
            const std::span<const CellValue> cells = window.row(rows, r);
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const std::string_view text = window.text(r, c);
                const driver::CellKind kind = cells[c].kind();
                const bool number = kind == driver::CellKind::Int ||
                                    kind == driver::CellKind::UInt ||
                                    kind == driver::CellKind::Float;
                if (!number) {
                    ASSERT_TRUE(text.empty()) << r << ", " << c;
                    continue;
                }
                ASSERT_EQ(text, transfer::display::ValueText(cells[c]).view()) << r << ", " << c;
                ++written;
            }
        }
        EXPECT_GT(written, rows.row_count());
        EXPECT_EQ(rows.lazy_rows_left(), rows.row_count());
    }
}

// A result DuckDB materialises (any read of every row, an EXPLAIN of a CALL even when capped)
// is kept as the rows' store, and its values stay when the database is closed.
TEST_F(DuckDbLazyRowsTest, MaterialisedResultIsKeptPastTheDatabase) {
    auto ran = run_statement(connection_, "EXPLAIN CALL range(3000)", {}, 1000);
    ASSERT_TRUE(ran) << ran.error().display();
    ASSERT_NE(ran->first_rows(), nullptr);
    const ResultSet& rows = *ran->first_rows();
    EXPECT_EQ(rows.lazy_rows_left(), 1u);
    ASSERT_EQ(rows.row_count(), 1u);
    close();
    EXPECT_EQ(driver::cell_display_text(rows.row(0)[0]), "physical_plan");
    EXPECT_NE(driver::cell_display_text(rows.row(0)[1]).find("RANGE"), std::string::npos)
        << driver::cell_display_text(rows.row(0)[1]);
}

// A read cut at a row cap leaves a sequence the query advances no further than a plain
// connection with the engine's defaults does for the same rows.
TEST(DuckDbConnectionTest, CappedReadRunsTheEngineNoFurtherAheadThanItsDefault) {
    duckdb_database raw = nullptr;
    ASSERT_EQ(duckdb_open(nullptr, &raw), DuckDBSuccess);
    const Database database(raw);
    duckdb_connection plain = nullptr;
    ASSERT_EQ(duckdb_connect(database.get(), &plain), DuckDBSuccess);
    const auto value_of = [&](const char* sql) {
        duckdb_result result;
        EXPECT_EQ(duckdb_query(plain, sql, &result), DuckDBSuccess);
        const std::int64_t value = duckdb_value_int64(&result, 0, 0);
        duckdb_destroy_result(&result);
        return value;
    };
    (void)value_of("CREATE SEQUENCE by_default");
    (void)value_of("CREATE SEQUENCE by_velmo");
    constexpr std::uint64_t kCap = 1000;

    // The engine's defaults: the same rows fetched from a stream, then the result let go.
    {
        auto prepared = prepare(plain, "SELECT nextval('by_default') FROM range(100000000)");
        ASSERT_TRUE(prepared);
        ResultHandle result;
        ASSERT_TRUE(bind_and_stream(prepared->get(), {}, result));
        for (std::uint64_t fetched = 0; fetched <= kCap;) {
            duckdb_data_chunk chunk = duckdb_fetch_chunk(*result.get());
            ASSERT_NE(chunk, nullptr);
            fetched += duckdb_data_chunk_get_size(chunk);
            duckdb_destroy_data_chunk(&chunk);
        }
    }
    const std::int64_t by_default = value_of("SELECT currval('by_default')");

    auto connection = database.connect();
    ASSERT_TRUE(connection);
    auto ran = run_statement((*connection)->get(),
                             "SELECT nextval('by_velmo') FROM range(100000000)", {}, kCap);
    ASSERT_TRUE(ran && ran->first_rows());
    EXPECT_EQ(ran->first_rows()->row_count(), kCap);
    const std::int64_t by_velmo = value_of("SELECT currval('by_velmo')");
    // How far the engine's threads get before the reader stops varies several times over from run
    // to run (tens to hundreds of thousands here); a streaming buffer of its own runs millions
    // ahead.
    EXPECT_LE(by_velmo, 4 * by_default + 1'000'000) << by_default;
    connection->reset();
    duckdb_disconnect(&plain);
}

}  // namespace
}  // namespace velmo::db::duckdb
