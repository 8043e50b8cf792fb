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
#include <numeric>
#include <string>
#include <variant>
#include <vector>

#include "../grid_fixture.h"
#include "db/clickhouse/engine/chdb_engine.h"
#include "db/clickhouse/native_reader.h"
#include "db/clickhouse/recorded_body.h"
#include "db/clickhouse/result_reader.h"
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
    // Three ranges of 16,384 such rows are 9 MB.
    EXPECT_LT(most, std::size_t{6} << 20);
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

// Where two texts first differ, with a little of each from there.
std::string first_difference(const std::string& a, const std::string& b) {
    const auto at = static_cast<std::size_t>(std::ranges::mismatch(a, b).in1 - a.begin());
    const std::size_t from = at < 40 ? 0 : at - 40;
    return fmt::format("at byte {}:\n{}\n--- against ---\n{}", at, a.substr(from, 160),
                       b.substr(from, 160));
}

// The grid's Copy of some rows and columns of `held`, a run of loaded rows as the result holds
// them, writes the bytes the same rows give read one by one through their cells, and the same
// once every row is filled; the copy fills no row. With `lazy`, rows must be held unfilled.
void expect_copies_write_the_cells_bytes(const std::shared_ptr<const ResultSet>& held,
                                         db::driver::SqlDialect dialect, const std::string& what,
                                         bool lazy = true) {
    SCOPED_TRACE(what);
    const std::size_t rows = held->row_count();
    const std::size_t width = held->column_count();
    ASSERT_GT(rows, 20000u);
    if (lazy) {
        ASSERT_GT(held->lazy_rows_left(), 0u);
    }
    std::vector<std::size_t> every(width);
    std::iota(every.begin(), every.end(), std::size_t{0});
    // Some columns, out of their order, one of them twice.
    const std::vector<std::size_t> some = {width - 1, 0, width / 2, width - 1};
    const struct {
        std::size_t first, end;
        const std::vector<std::size_t>& columns;
    } selections[] = {
        {0, rows, every},
        {4000, 16483, some},
        {4095, 4097, every},
        {rows - 1, rows, some},
        {12288, 12289, every},
        {8191, rows - 3, some},
        {rows / 2, rows / 2, every},
    };
    GridState state;
    state.set_result(held);
    state.dialect = dialect;
    const auto copy = [&](const auto& selection, bool listed) {
        std::vector<std::size_t> list(selection.end - selection.first);
        std::iota(list.begin(), list.end(), selection.first);
        std::string out;
        const bool done = write_delimited(
            state, selection.columns,
            listed ? CopyRows::of(std::move(list)) : CopyRows::run(selection.first, selection.end),
            false, '\t', "NULL", out);
        EXPECT_TRUE(done);
        return out;
    };
    const std::size_t left = held->lazy_rows_left();
    std::vector<std::string> copied;
    for (const auto& selection : selections) {
        copied.push_back(copy(selection, false));
        const std::string cells = copy(selection, true);
        EXPECT_TRUE(copied.back() == cells) << "rows " << selection.first << " to " << selection.end
                                            << ", " << first_difference(copied.back(), cells);
    }
    EXPECT_EQ(held->lazy_rows_left(), left) << "a copy filled rows";
    for (std::size_t r = 0; r < rows; ++r) (void)held->row(r);
    for (std::size_t i = 0; i < std::size(selections); ++i) {
        const std::string filled = copy(selections[i], false);
        EXPECT_TRUE(copied[i] == filled)
            << "rows " << selections[i].first << " to " << selections[i].end << " once filled, "
            << first_difference(copied[i], filled);
    }
}

// Each ClickHouse type of the test server, with its awkward values: those the binary answer
// hands as they lie (NaN, infinities, -0, bytes that are not UTF-8, the word NULL, NULs in a
// FixedString, the zero date and the last instants the old calendar shows), those it decodes
// into cells (enums), and those of the text answer (decimals of each width, low-cardinality,
// arrays, arrays of arrays, tuples, times in several zones, the same day in two of them in a row).
TEST(HeldResultWriting, ClickHouseCopyOfSomeRowsWritesTheCellsBytes) {
    VELMO_REQUIRE_SERVER(ch, test_servers::clickhouse());
    const auto driver = velmo::test::clickhouse_driver_for(ch);
    ASSERT_TRUE(driver) << driver.error().display();
    constexpr const char* kFrom = " FROM system.numbers LIMIT 50000 SETTINGS max_block_size = 7000";
    const std::string as_received =
        "SELECT number AS n, toInt8(number % 256 - 128) AS i8, toInt16(number * 7 % 65536 - "
        "32768) AS i16, toInt32(number * -40503) AS i32, toInt64(number) * -1000003 AS i64, "
        "toUInt8(number % 256) AS u8, toUInt16(number * 3 % 65536) AS u16, "
        "toUInt32(number * 86413) AS u32, bitNot(number) AS u64, "
        "[0 / 0, -(0 / 0), 1 / 0, -1 / 0, -0., 0.1, 1 / 3, 1e308, 1e-300 / 1e23][number % 9 + 1] "
        "AS f, "
        "toFloat32([0 / 0, 1 / 0, -1 / 0, -0., 0.1, 16777217, 3.4e38][number % 7 + 1]) AS f32, "
        "['', 'NULL', 'tab\\there', 'q\"uote', 'line\\nbreak', 'Zo\u00eb', "
        "concat('abc', unhex('FF00')), ' lead', 'a,b', 'a text longer than sixteen bytes'][number "
        "% 10 + 1] AS s, "
        "toFixedString(['ab', '', 'abcd', unhex('00FF'), 'NULL'][number % 5 + 1], 4) AS fs, "
        "toDate('1970-01-01') + number % 3 * 24000 AS d, "
        "toDateTime([0, 1, 86399, 86400, 4294967295, 1704067200][number % 6 + 1] + number % "
        "3, 'UTC') AS dt, toDateTime(1704067200 - number * 3600, 'UTC') AS dt2, "
        "toDate('2106-02-07') - number % 2 AS last_day, "
        "toUUID(['01234567-89ab-cdef-0011-223344556677', '00000000-0000-0000-0000-000000000000', "
        "'ffffffff-ffff-ffff-ffff-ffffffffffff'][number % 3 + 1]) AS u, "
        "if(number % 3 = 0, NULL, toInt32(number)) AS ni, "
        "if(number % 4 = 1, NULL, concat('maybe ', toString(number))) AS ns, "
        "if(number % 5 = 2, NULL, toDate('2000-01-01') + number) AS nd, "
        "if(number % 2 = 0, NULL, toFixedString('x', 2)) AS nfs, "
        "if(number % 7 = 0, NULL, -0.) AS nf";
    const std::string with_enums =
        "SELECT number AS n, CAST(['a', 'b\\tc', 'NULL'][number % 3 + 1] AS "
        "Enum8('a' = -128, 'b\\tc' = 0, 'NULL' = 127)) AS e8, CAST(['x', 'y'][number % 2 + 1] "
        "AS Enum16('x' = -32768, 'y' = 32767)) AS e16, CAST(if(number % 3 = 0, NULL, 'a') AS "
        "Nullable(Enum8('a' = 1))) AS ne, toDateTime(number * 60, 'UTC') AS dt, "
        "toString(number) AS s";
    const std::string as_text =
        "SELECT number AS n, toDecimal32(number / 100 - 20, 2) AS d32, toDecimal64(-number / "
        "1000, 9) AS d64, toDecimal128(number, 20) AS d128, toLowCardinality(['a', '', 'NULL', "
        "'b\\tc'][number % 4 + 1]) AS lc, [number, NULL] AS arr, ['x\\ty', ''] AS sarr, "
        "tuple(number, 'seven', NULL) AS t, toDateTime(1711846800 + number * 1800, "
        "'Europe/Berlin') AS berlin, toDateTime(1711846800 + number * 1800, 'Asia/Kolkata') AS "
        "kolkata, toDateTime(1711846800 + number * 1800, 'America/New_York') AS ny, "
        "toDateTime(number * 1800, 'Asia/Kolkata') AS early, "
        "if(number % 2 = 0, NULL, toDecimal64(1.5, 3)) AS nd, [[1, 2], []] AS nested";
    const struct {
        const std::string& sql;
        bool held;  // as received, not yet decoded into cells
    } reads[] = {{as_received, true}, {with_enums, false}, {as_text, false}};
    for (const auto& [sql, lazy] : reads) {
        auto session = (*driver)->open_session({});
        ASSERT_TRUE(session) << session.error().display();
        auto result = (*session)->execute(sql + kFrom, {.max_rows = 100000});
        ASSERT_TRUE(result) << result.error().display() << "\n" << sql;
        ASSERT_NE(result->first_rows(), nullptr);
        const auto held =
            std::make_shared<ResultSet>(std::move(std::get<ResultSet>(result->statements.front())));
        // Enums and the text answer are decoded as they come: their rows are read in place.
        expect_copies_write_the_cells_bytes(held, db::driver::kDialectClickHouse, sql.substr(0, 60),
                                            lazy);
    }
}

// The same of today's ClickHouse types the test server lacks, read from the engine's binary
// answer as the driver reads the server's: wide integers, Bool, Date32, DateTime64 of every
// precision around 1900 and 1970, IPv4, and beside them the other kinds it holds as received.
TEST(HeldResultWriting, ClickHouseEngineCopyOfSomeRowsWritesTheCellsBytes) {
    VELMO_REQUIRE_ENGINE(engine);
    const std::string sql =
        "SELECT number AS n, toInt128(number) * toInt128('-1000000000000000000000') AS i128, "
        "toUInt128('340282366920938463463374607431768211455') - number AS u128, "
        "number % 3 = 0 AS b, toDate32('1900-01-01') + number % 40000 * 3 AS d32, "
        "toDateTime64(-2208988800 + number * 7777, 0, 'UTC') AS t0, "
        "toDateTime64(-1.5 + number / 1000, 3, 'UTC') AS t3, "
        "toDateTime64(number * 86400 - 1, 6, 'UTC') AS t6, "
        "toDateTime64(-1 + number / 1e9, 9, 'UTC') AS t9, "
        "CAST(toUInt32(number * 86413) AS IPv4) AS ip, if(number % 3 = 0, NULL, toIPv4('1.2.3.4')) "
        "AS nip, "
        "if(number % 2 = 0, NULL, toDateTime64(number, 3, 'UTC')) AS nt, "
        "toDate('1970-01-01') + number % 1000 AS d, "
        "toDateTime(number * 86399, 'UTC') AS dt, toFixedString(unhex('0061'), 3) AS fs, "
        "[nan, -inf, -0.][number % 3 + 1] AS f "
        "FROM system.numbers LIMIT 50000 SETTINGS max_block_size = 7000";
    constexpr db::clickhouse::native::ServerCalendar kToday{
        .zone_is_utc = true, .dates = true, .old_calendar = false};
    auto native = engine->run_in(sql, "Native");
    ASSERT_TRUE(native) << native.error();
    auto described =
        engine->run_in("DESCRIBE TABLE (" + sql + ")", "TabSeparatedWithNamesAndTypes");
    ASSERT_TRUE(described) << described.error();
    db::clickhouse::testing::RecordedBody description_body(*described, 4096);
    db::clickhouse::ClickHouseResponse response;
    response.body = &description_body;
    response.has_header = true;
    auto description =
        db::clickhouse::read_clickhouse_result(response, db::clickhouse::kNoRowCap, {});
    ASSERT_TRUE(description && description->first_rows());
    const auto columns = db::clickhouse::native::plan_columns(*description->first_rows(), kToday);
    if (!columns) FAIL() << "a column has no binary plan";
    db::clickhouse::testing::RecordedBody body(*native, 8191);
    auto read =
        db::clickhouse::native::read_native_result(body, db::clickhouse::kNoRowCap, *columns);
    ASSERT_TRUE(read) << read.error().display();
    expect_copies_write_the_cells_bytes(std::make_shared<ResultSet>(std::move(*read)),
                                        db::driver::kDialectClickHouse, "engine");
}

// The same of DuckDB's types: those read straight from its vectors (every integer, DOUBLE's NaN,
// infinities and -0, texts with the word NULL, BLOB, BOOLEAN, DATE and TIMESTAMP of each unit,
// infinities among them, TIMESTAMPTZ, TIMETZ), and those converted (HUGEINT, DECIMAL, INTERVAL,
// LIST, STRUCT, MAP, UNION, ENUM, UUID, FLOAT).
TEST(HeldResultWriting, DuckDbCopyOfSomeRowsWritesTheCellsBytes) {
    const storage::testing::TempFolder folder;
    const auto duckdb = new_duckdb(folder);
    ASSERT_TRUE(duckdb) << duckdb.error();
    constexpr std::size_t kRows = 50000;
    const std::string direct =
        "SELECT i, (i % 256 - 128)::TINYINT AS t, (i * 7 % 65536 - 32768)::SMALLINT AS sm, (i * "
        "-40503 % 2147483647)::INTEGER "
        "AS it, i * -1000003 AS big, (i % 256)::UTINYINT AS ut, (i % 65536)::USMALLINT AS us, "
        "(i * 86413 % 4294967296)::UINTEGER AS ui, (18446744073709551615 - i)::UBIGINT AS ub, "
        "['nan'::DOUBLE, 'inf'::DOUBLE, '-inf'::DOUBLE, -0.0::DOUBLE, 0.1::DOUBLE, "
        "(1 / 3)::DOUBLE][i % 6 + 1] AS d, "
        "['', 'NULL', 'tab\there', 'q\"uote', E'line\nbreak', 'Zo\u00eb', "
        "'a text longer than twelve bytes', 'a,b'][i % 8 + 1] AS s, "
        "['\\x00\\xFF'::BLOB, ''::BLOB, 'abc'::BLOB][i % 3 + 1] AS bl, i % 3 = 0 AS b, "
        "[DATE '1900-01-01', DATE '1970-01-01', DATE '1969-12-31', 'infinity'::DATE, "
        "'-infinity'::DATE, DATE '2024-02-29'][i % 6 + 1] AS dt, "
        "TIMESTAMP '1969-12-31 23:59:59.5' + INTERVAL (i) SECOND AS ts, "
        "(TIMESTAMP '1900-01-01 00:00:00' + INTERVAL (i) MINUTE)::TIMESTAMP_S AS ts_s, "
        "(TIMESTAMP '1970-01-01 00:00:00.001' + INTERVAL (i) MILLISECOND)::TIMESTAMP_MS AS ts_ms, "
        "(TIMESTAMP '2024-01-01 00:00:00' + INTERVAL (i) MICROSECOND)::TIMESTAMP_NS AS ts_ns, "
        "['infinity'::TIMESTAMP, '-infinity'::TIMESTAMP, TIMESTAMP '2000-01-01'][i % 3 + 1] "
        "AS ts_inf, TIMESTAMPTZ '2024-03-31 00:30:00+00' + INTERVAL (i * 30) MINUTE AS tz, "
        "TIMETZ '12:30:00+05:30' AS ttz, CASE WHEN i % 3 = 0 THEN NULL ELSE i END AS ni, "
        "CASE WHEN i % 4 = 1 THEN NULL ELSE 'maybe ' || i END AS ns "
        "FROM range(50000) AS r(i)";
    const std::string converted =
        "SELECT i, i::HUGEINT * 100000000000000000000 AS h, (i / 1000)::DECIMAL(4,1) AS d4, "
        "(i / 1000)::DECIMAL(9,3) AS d9, (i / 1000)::DECIMAL(18,3) AS d18, "
        "(i / 1000)::DECIMAL(38,10) AS d38, INTERVAL (i) SECOND + INTERVAL 1 MONTH AS iv, "
        "[i, NULL] AS l, {'a': i, 'b': 'x' || i} AS st, MAP {i: 'v' || i} AS mp, "
        "CASE WHEN i % 2 = 0 THEN i::INTEGER::UNION(n INTEGER, s VARCHAR) ELSE ('u' || "
        "i)::UNION(n INTEGER, s VARCHAR) END AS un, ['a', 'b\tc'][i % 2 + 1]::ENUM('a', 'b\tc') "
        "AS en, md5(i::VARCHAR)::UUID AS u, (i / 7.0)::FLOAT AS f, "
        "['nan'::FLOAT, '-inf'::FLOAT][i % 2 + 1] AS fi, [1.5::DOUBLE, -0.0::DOUBLE][i % 2 + 1] AS "
        "dd FROM range(50000) AS r(i)";
    for (const std::string& sql : {direct, converted}) {
        const auto held = held_lazily(**duckdb, sql, kRows);
        ASSERT_TRUE(held) << held.error() << "\n" << sql;
        expect_copies_write_the_cells_bytes(*held, db::driver::kDialectDuckDb, sql.substr(0, 60));
    }
}

}  // namespace
}  // namespace velmo::ui::content::grid
