// Copies, exports and the selection summary of a large result as the ClickHouse and DuckDB
// readers hold it (lazy ranges decoded when read) write the same bytes as once every row is
// filled, and fill no range.

#include <duckdb.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "../grid_fixture.h"
#include "db/duckdb/duckdb_driver.h"
#include "db/sql/clickhouse_float_literal.h"
#include "servers/test_servers.h"
#include "storage/temp_folder.h"
#include "support/server_drivers.h"
#include "transfer/export_file.h"
#include "ui/content/grid/column_widths.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/copy_gather.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"
#include "ui/content/grid/selection_stats.h"

namespace velmo::ui::content::grid {
namespace {

using db::driver::Driver;
using db::driver::ResultSet;

// Every text the grid's whole-result copies and the export's formats write of `rows` (or the
// refusal they end with), as a query tab holds them, after the column widths the grid measures
// and the summary line Select All shows.
std::vector<std::string> written_texts(const std::shared_ptr<const ResultSet>& rows,
                                       const std::shared_ptr<const Driver>& driver,
                                       db::driver::SqlDialect dialect) {
    std::vector<std::string> texts;
    GridState state;
    state.set_result(rows);
    state.dialect = dialect;
    state.range_selection = true;
    texts.push_back(fmt::format("widths {}", compute_column_widths(WidthInputs::from(state))));
    selection::select_all(state);
    const auto stats = selection_stats(state);
    texts.push_back(stats ? selection_stats_line(*stats) : "(no summary)");
    // The GUI thread's count of a small selection reads the painted window and fills nothing.
    const auto painted = selection_stats(state, nullptr, StatsRead::Painted);
    texts.push_back(painted ? selection_stats_line(*painted) : "(no summary)");
    texts.push_back(selection_copy_text(state, std::nullopt).value_or("(none)"));
    const CopyRows all = CopyRows::run(0, state.row_count());
    const CopyTable table{"main", "copied", engine_write_check(driver)};
    for (const CopyFormat format :
         {CopyFormat::Tsv, CopyFormat::Csv, CopyFormat::Json, CopyFormat::Insert}) {
        const CopyText text = rows_copy_text(state, format, all, table);
        texts.push_back(text ? *text : "refused: " + text.error().refusal);
    }
    const storage::testing::TempFolder folder;
    for (const transfer::FormatKind kind :
         {transfer::FormatKind::Csv, transfer::FormatKind::Json, transfer::FormatKind::Sql}) {
        transfer::ExportFormat format;
        format.kind = kind;
        format.csv.dialect = dialect;
        format.sql.dialect = dialect;
        format.sql.table = "copied";
        std::atomic<std::uint64_t> progress = 0;
        const std::atomic<bool> cancel = false;
        const auto target = folder / "out";
        const auto outcome = transfer::write_export(*rows, format, target, progress, cancel,
                                                    transfer::engine_rows_check(driver, format));
        if (const auto* failed = std::get_if<transfer::outcome::Failed>(&outcome)) {
            texts.push_back("failed: " + failed->message);
            continue;
        }
        std::ifstream in(target, std::ios::binary);
        texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return texts;
}

// The texts of `sql`'s rows as a session's read holds them, then (every row read, so filled) the
// same texts again.
void expect_same_bytes_once_filled(const std::shared_ptr<const Driver>& driver,
                                   const std::string& sql, db::driver::SqlDialect dialect) {
    auto session = driver->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    auto result = (*session)->execute(sql, {.max_rows = 100000});
    ASSERT_TRUE(result) << result.error().display();
    ASSERT_NE(result->first_rows(), nullptr);
    const auto rows =
        std::make_shared<ResultSet>(std::move(std::get<ResultSet>(result->statements.front())));
    ASSERT_EQ(rows->row_count(), 50000u);
    const std::size_t left = rows->lazy_rows_left();
    ASSERT_GT(left, 0u) << "the read holds no lazy rows";
    const auto held = written_texts(rows, driver, dialect);
    EXPECT_EQ(rows->lazy_rows_left(), left)
        << "the widths, the summary, a copy or an export filled rows";
    for (std::size_t r = 0; r < rows->row_count(); ++r) (void)rows->row(r);
    ASSERT_EQ(rows->lazy_rows_left(), 0u);
    const auto filled = written_texts(rows, driver, dialect);
    ASSERT_EQ(held.size(), filled.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
        EXPECT_GT(filled[i].size(), 0u) << i;
        EXPECT_TRUE(held[i] == filled[i])
            << "text " << i << " differs: " << held[i].substr(0, 300) << "\n--- filled ---\n"
            << filled[i].substr(0, 300);
    }
}

// A column of each kind the Native reader holds as received (decimals, enums, arrays, tuples
// and low-cardinality columns are read otherwise), NULLs among them, over several ranges.
TEST(HeldResultWriting, ClickHouseCopiesAndExportsWriteTheFilledBytes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const std::string sql =
        "SELECT number AS n, toInt64(number) * -1000 AS i, toInt8(number % 100) AS i8, "
        "number / 7 AS f, toFloat32(number) / 3 AS f32, "
        "concat('row\\tnumber \"', toString(number), '\"') AS s, "
        "if(number % 5 = 0, concat('abc', unhex('FF00')), toString(number)) AS b, "
        "toDateTime(number * 37, 'UTC') AS d, "
        "if(number % 3 = 0, NULL, concat('maybe ', toString(number))) AS ns, "
        "if(number % 4 = 0, NULL, number) AS nn, "
        "toFixedString(toString(number % 100), 3) AS fs, "
        "toDate('2000-01-01') + number % 40000 AS dt, "
        "toUUID('01234567-89ab-cdef-0011-223344556677') AS u, "
        "number % 2 = 0 AS flag "
        "FROM system.numbers LIMIT 50000 SETTINGS max_block_size = 20000";
    expect_same_bytes_once_filled(*driver, sql, db::driver::kDialectClickHouse);
}

// Copy as INSERT of rows with a LowCardinality Float32, alone, Nullable and inside an Array, for
// the older server that reads float text inexactly: the copied statements store every float's
// bits there, beside texts that would end a quote or start a comment.
TEST(HeldResultWriting, ClickHouseCopyAsInsertKeepsLowCardinalityFloat32Bits) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    auto session = (*driver)->open_session({});
    ASSERT_TRUE(session) << session.error().display();
    const std::string source = ch.database + ".copy_lc32_" + std::to_string(::getpid());
    const std::string copy = source + "_copy";
    for (const std::string& table : {source, copy})
        for (const std::string& sql :
             {std::string("SET allow_experimental_low_cardinality_type = 1"),
              "DROP TABLE IF EXISTS " + table,
              "CREATE TABLE " + table +
                  " (id UInt32, f LowCardinality(Float32), nf LowCardinality(Nullable(Float32)), "
                  "a Array(LowCardinality(Float32)), s String) ENGINE = MergeTree ORDER BY id"}) {
            auto done = (*session)->execute(sql, {});
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
    auto filled = (*session)->execute(
        "INSERT INTO " + source +
            " SELECT id, f, if(id % 3 = 0, NULL, f), [f, toFloat32(0.1)], "
            "arrayElement(['it''s', 'a\\\\b', '-- c', '/* d', 'e\\nf'], id % 5 + 1) FROM "
            "(SELECT toUInt32(number) AS id, "
            "reinterpretAsFloat32(reinterpretAsString(toUInt32(intHash32(number)))) AS f FROM "
            "system.numbers LIMIT 400) WHERE NOT isNaN(f) AND NOT isInfinite(f)",
        {});
    ASSERT_TRUE(filled) << filled.error().display();
    auto read = (*session)->execute("SELECT * FROM " + source + " ORDER BY id", {});
    ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
    const auto rows =
        std::make_shared<ResultSet>(std::move(std::get<ResultSet>(read->statements.front())));
    GridState state;
    state.set_result(rows);
    state.dialect = db::driver::kDialectClickHouse;
    state.floats_as_bytes = db::sql::clickhouse_floats_as_bytes(**driver);
    const CopyTable table{ch.database, copy.substr(ch.database.size() + 1),
                          engine_write_check(*driver)};
    const CopyText text =
        rows_copy_text(state, CopyFormat::Insert, CopyRows::run(0, state.row_count()), table);
    ASSERT_TRUE(text) << text.error().refusal;
    for (std::size_t at = 0; at < text->size();) {
        std::size_t end = text->find(";\n", at);
        if (end == std::string::npos) end = text->size() - 1;
        const std::string statement = text->substr(at, end - at);
        auto done = (*session)->execute(statement, {});
        ASSERT_TRUE(done) << statement << ": " << done.error().display();
        at = end + 2;
    }
    const auto bits = [&](const std::string& table_name) {
        auto back = (*session)->execute(
            "SELECT concat(toString(id), ' ', "
            "toString(reinterpretAsUInt32(reinterpretAsString(f))), "
            "' ', if(isNull(nf), 'NULL', toString(reinterpretAsUInt32(reinterpretAsString("
            "assumeNotNull(nf))))), ' ', toString(arrayMap(x -> "
            "reinterpretAsUInt32(reinterpretAsString(x)), a)), ' ', s) FROM " +
                table_name + " ORDER BY id",
            {});
        EXPECT_TRUE(back && back->first_rows()) << (back ? "no rows" : back.error().display());
        std::vector<std::string> out;
        for (std::size_t r = 0; back && back->first_rows() && r < back->first_rows()->row_count();
             ++r)
            out.push_back(db::driver::cell_display_text(back->first_rows()->cell(r, 0)));
        return out;
    };
    const auto want = bits(source);
    EXPECT_GT(want.size(), 300u);
    EXPECT_EQ(bits(copy), want);
    for (const std::string& t : {source, copy}) (void)(*session)->execute("DROP TABLE " + t, {});
}

// What the grid's Copy of every cell of `sql`'s `rows` rows puts on the clipboard, the rows held
// as a query tab holds them; the failure otherwise.
std::expected<std::string, std::string> copy_of_every_cell(
    const Driver& driver, const std::string& sql, std::size_t rows,
    std::atomic<std::size_t>* done = nullptr) {
    auto session = driver.open_session({});
    if (!session) return std::unexpected(session.error().display());
    auto result = (*session)->execute(sql, {.max_rows = rows * 2});
    if (!result) return std::unexpected(result.error().display());
    const auto held =
        std::make_shared<ResultSet>(std::move(std::get<ResultSet>(result->statements.front())));
    if (held->row_count() != rows)
        return std::unexpected(fmt::format("{} rows came, not {}", held->row_count(), rows));
    GridState state;
    state.set_result(held);
    state.dialect = db::driver::kDialectClickHouse;
    state.range_selection = true;
    selection::select_all(state);
    const auto copied = gather_copy(selection_copy(std::nullopt), state, {.rows_done = done});
    if (!copied) return std::unexpected("no copy");
    return copied->bytes().toStdString();
}

// The grid's Copy of every cell, gathered for the clipboard in pieces, writes ClickHouse's awkward
// values as they are shown: wide integers, tabs and line breaks quoted, NULL, unicode, Nullable,
// LowCardinality and Array columns.
TEST(HeldResultWriting, ClickHouseCopyOfEveryCellKeepsAwkwardValues) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto copied = copy_of_every_cell(
        **driver,
        "SELECT number AS id, toUInt64(18446744073709551615) AS big, "
        "toInt64('-9223372036854775808') AS low, "
        "'tab\\there \"q\"' AS s, 'line\\nbreak' AS nl, CAST(NULL AS Nullable(String)) AS n, "
        "toNullable(toInt32(-7)) AS ni, toLowCardinality('Zoë 日本 🙂') AS lc, "
        "[1, 2, NULL] AS arr, toDecimal64(-1.5, 3) AS dec, 1 / 3 AS third "
        "FROM system.numbers LIMIT 600",
        600);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(*copied,
              testing::numbered_lines(600,
                                      "\t18446744073709551615\t-9223372036854775808\t\"tab\there "
                                      "\"\"q\"\"\"\t\"line\nbreak\"\tNULL\t-7\tZoë 日本 "
                                      "🙂\t[1,2,NULL]\t-1.500\t0.3333333333333333"));
}

// The Copy of every cell of a result of many blocks, gathered in pieces, writes each row once,
// in order, every ClickHouse type as the grid shows it: through the text answer (decimals,
// low-cardinality, arrays, tuples, zoned times) and through the binary one, whose rows are held
// in ranges decoded aside as the copy reads them (NULL beside an empty text, bytes that are not
// UTF-8, UUIDs, padded fixed strings).
TEST(HeldResultWriting, ClickHouseCopyOfManyBlocksKeepsEveryTypeInOrder) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    constexpr std::size_t kRows = 70000;
    // A FixedString keeps the zero bytes that pad it.
    const std::string padded = "ab" + std::string(2, '\0');
    const struct {
        std::string select;
        std::string rest_of_row;
    } cases[] = {
        // The test server garbles a Decimal128 beyond 64 bits that meets the end of its 1 MiB
        // answer buffer (zero bytes among its digits), and a few such answers crash it for every
        // later test: a large answer keeps to decimals within 64 bits.
        {"toDecimal32(-12.5, 2) AS d32, toDecimal128('-12345.5678', 4) AS d128, "
         "toUUID('01234567-89ab-cdef-0011-223344556677') AS u, "
         "CAST(NULL AS Nullable(String)) AS n, toNullable('') AS e, '' AS plain_empty, "
         "toLowCardinality('Zoë') AS lc, CAST(NULL AS LowCardinality(Nullable(String))) AS lcn, "
         "['a\tb', 'c'] AS arr, [toNullable(1), NULL] AS arrn, tuple(7, 'seven') AS t, "
         "toDateTime('2024-01-01 00:00:00', 'Europe/Berlin') AS dtz, "
         "concat('abc', unhex('FF00')) AS bin, toFixedString('ab', 4) AS fs, 'NULL' AS word_null",
         "\t-12.50\t-12345.5678\t01234567-89ab-cdef-0011-223344556677\tNULL\t\"\"\t\"\"\tZoë"
         "\tNULL\t['a\\tb','c']\t[1,NULL]\t(7,'seven')\t2024-01-01 00:00:00\t0x616263ff00\t" +
             padded + "\t\"NULL\""},
        {"toInt64(-5) AS i, 1 / 3 AS f, 'tab\t\"q\"' AS s, CAST(NULL AS Nullable(String)) AS n, "
         "toNullable('') AS e, concat('abc', unhex('FF00')) AS bin, "
         "toUUID('01234567-89ab-cdef-0011-223344556677') AS u, "
         "toDateTime('2024-01-01 00:00:00', 'UTC') AS d, toFixedString('ab', 4) AS fs, "
         "'NULL' AS word_null",
         "\t-5\t0.3333333333333333\t\"tab\t\"\"q\"\"\"\tNULL\t\"\"\t0x616263ff00"
         "\t01234567-89ab-cdef-0011-223344556677\t2024-01-01 00:00:00\t" +
             padded + "\t\"NULL\""},
    };
    for (const auto& c : cases) {
        std::atomic<std::size_t> done = 0;
        const auto copied = copy_of_every_cell(
            **driver,
            "SELECT number AS id, " + c.select +
                " FROM system.numbers LIMIT 70000 SETTINGS max_block_size = 6000",
            kRows, &done);
        ASSERT_TRUE(copied) << copied.error();
        EXPECT_EQ(done.load(), kRows);
        const std::string expected = testing::numbered_lines(kRows, c.rest_of_row);
        EXPECT_EQ(copied->size(), expected.size()) << c.select;
        EXPECT_TRUE(*copied == expected) << c.select << "\n" << copied->substr(0, 400);
    }
}

// A driver on a new DuckDB database file in `folder`.
std::expected<std::shared_ptr<const Driver>, std::string> new_duckdb(
    const storage::testing::TempFolder& folder) {
    const auto file = folder / "held.duckdb";
    duckdb_database made = nullptr;
    if (duckdb_open(file.string().c_str(), &made) != DuckDBSuccess)
        return std::unexpected("no database file");
    duckdb_close(&made);
    auto created = db::duckdb::DuckDbDriver::create(file, false);
    if (!created) return std::unexpected(created.error().display());
    return *created;
}

// This process's resident anonymous memory, in bytes.
std::size_t anonymous_resident() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("RssAnon:")) return std::stoull(line.substr(8)) * 1024;
    return 0;
}

// Every row of `sql` as a session's read holds them, some of them lazily.
std::expected<std::shared_ptr<const ResultSet>, std::string> held_lazily(const Driver& driver,
                                                                         const std::string& sql,
                                                                         std::size_t rows) {
    auto session = driver.open_session({});
    if (!session) return std::unexpected(session.error().display());
    auto result = (*session)->execute(sql, {.max_rows = rows});
    if (!result) return std::unexpected(result.error().display());
    auto held =
        std::make_shared<ResultSet>(std::move(std::get<ResultSet>(result->statements.front())));
    if (held->row_count() != rows || held->lazy_rows_left() == 0)
        return std::unexpected(
            fmt::format("{} rows, {} lazy", held->row_count(), held->lazy_rows_left()));
    return held;
}

// The most the process's memory grew by while `work` ran, read at each `sample()` it calls.
template <typename Work>
std::size_t memory_beside(Work&& work) {
    const std::size_t before = anonymous_resident();
    std::size_t most = 0;
    work([&] {
        most = std::max(most, anonymous_resident() - std::min(before, anonymous_resident()));
    });
    return most;
}

// The most memory held beside `held` while the grid's Copy of its every row wrote it, the text
// taken in pieces and let go of; the rows must stay unfilled.
std::expected<std::size_t, std::string> memory_beside_copy(
    const std::shared_ptr<const ResultSet>& held, db::driver::SqlDialect dialect) {
    const std::size_t left = held->lazy_rows_left();
    GridState state;
    state.set_result(held);
    state.dialect = dialect;
    // The text's own buffer is made resident first: only what the copy holds beside it counts.
    std::string out(std::size_t{8} << 20, ' ');
    out.clear();
    std::size_t lines = 0;
    bool copied = false;
    const std::size_t most = memory_beside([&](const auto& sample) {
        CopyControl control;
        control.spill = [&](std::string& piece) {
            sample();
            lines += static_cast<std::size_t>(std::ranges::count(piece, '\n'));
            piece.clear();
        };
        copied =
            write_delimited(state, state.visible_columns(), CopyRows::run(0, held->row_count()),
                            false, '\t', "NULL", out, control);
    });
    if (!copied) return std::unexpected("the copy stopped");
    lines += static_cast<std::size_t>(std::ranges::count(out, '\n'));
    if (lines + 1 != held->row_count())
        return std::unexpected(fmt::format("{} lines copied", lines + 1));
    if (held->lazy_rows_left() != left) return std::unexpected("the copy filled rows");
    return most;
}

// Six columns of many ClickHouse rows held as received, of four kinds, NULLs among them.
constexpr const char* kClickHouseRows =
    "SELECT number AS n, toInt64(number) * -3 AS i, number / 7 AS f, "
    "concat('row ', toString(number)) AS s, toDateTime(number, 'UTC') AS d, "
    "if(number % 3 = 0, NULL, number) AS nn FROM system.numbers LIMIT 200000";

// The grid's Copy of a large held result writes each value from its column as the engine gave
// it: no range of cells is decoded aside (two such ranges of these rows are several MiB).
TEST(HeldResultWriting, CopyOfHeldRowsDecodesNoRangeAside) {
    constexpr std::size_t kAside = std::size_t{1} << 20;
    {
        VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
        const auto driver = velmo::test::clickhouse_driver_for(ch);
        ASSERT_TRUE(driver) << driver.error().display();
        const auto held = held_lazily(**driver, kClickHouseRows, 200000);
        ASSERT_TRUE(held) << held.error();
        const auto grown = memory_beside_copy(*held, db::driver::kDialectClickHouse);
        ASSERT_TRUE(grown) << grown.error();
        EXPECT_LT(*grown, kAside) << "ClickHouse";
    }
    const storage::testing::TempFolder folder;
    const auto duckdb = new_duckdb(folder);
    ASSERT_TRUE(duckdb) << duckdb.error();
    const auto held =
        held_lazily(**duckdb,
                    "SELECT i, i * -3 AS m, i / 7.0 AS f, 'row ' || i AS s, DATE '2020-01-01' + "
                    "(i % 1000)::INTEGER AS d, CASE WHEN i % 3 = 0 THEN NULL ELSE i END AS nn "
                    "FROM range(200000) AS r(i)",
                    200000);
    ASSERT_TRUE(held) << held.error();
    const auto grown = memory_beside_copy(*held, db::driver::kDialectDuckDb);
    ASSERT_TRUE(grown) << grown.error();
    EXPECT_LT(*grown, kAside) << "DuckDB";
}

// Scrolling the grid through every row of a large held ClickHouse result keeps little beside it:
// the few ranges its window decodes aside are small.
TEST(HeldResultWriting, ScrollingThroughHeldRowsKeepsLittleAside) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    const auto held = held_lazily(**driver, kClickHouseRows, 200000);
    ASSERT_TRUE(held) << held.error();
    const std::size_t left = (*held)->lazy_rows_left();
    GridState state;
    state.set_result(*held);
    state.dialect = db::driver::kDialectClickHouse;
    std::size_t nulls = 0;
    const std::size_t most = memory_beside([&](const auto& sample) {
        for (std::size_t r = 0; r < state.row_count(); ++r) {
            if (r % 512 == 0) sample();
            for (std::size_t c = 0; c < state.column_count(); ++c) {
                const auto* value = state.painted_value(r, c);
                ASSERT_NE(value, nullptr) << r << " " << c;
                nulls += value->is_null() ? 1 : 0;
            }
        }
    });
    EXPECT_EQ(nulls, 200000u / 3 + 1);
    EXPECT_EQ((*held)->lazy_rows_left(), left) << "scrolling filled rows";
    EXPECT_LT(most, std::size_t{4} << 20);
}

TEST(HeldResultWriting, DuckDbCopiesAndExportsWriteTheFilledBytes) {
    const storage::testing::TempFolder folder;
    const auto driver = new_duckdb(folder);
    ASSERT_TRUE(driver) << driver.error();
    const std::string sql =
        "SELECT i, (i % 100)::TINYINT AS t, i::UBIGINT * 1000000000000 AS ub, i % 2 = 0 AS b, "
        "(i / 7.0)::FLOAT AS f, i / 3.0 AS d, "
        "CASE WHEN i % 11 = 0 THEN NULL ELSE 'name\t\"' || i END AS s, "
        "'\\x00\\xFF'::BLOB || encode(i::VARCHAR) AS bl, DATE '2020-01-01' + (i % 1000)::INTEGER "
        "AS dt, TIMESTAMP '2020-01-01' + i * INTERVAL '1 second 1 microsecond' AS ts, "
        "TIMESTAMPTZ '2020-01-01 00:00:00+00' + i * INTERVAL '1 minute' AS tz, "
        "TIME '00:00:00' + i * INTERVAL '1 second' AS tm, i * INTERVAL '1 day' AS iv, "
        "i::HUGEINT * 100000000000000000000 AS h, (i / 1000)::DECIMAL(18,3) AS dec, "
        "md5(i::VARCHAR)::UUID AS u, [i, NULL] AS l, {'a': i, 'b': 'x' || i} AS st, "
        "MAP {i: 'v' || i} AS mp FROM range(50000) AS r(i) ORDER BY i";
    expect_same_bytes_once_filled(*driver, sql, db::driver::kDialectDuckDb);
}

}  // namespace
}  // namespace velmo::ui::content::grid
