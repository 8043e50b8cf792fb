// An import into a table with a float column on a server that reads float text inexactly stores
// every other value as the same import into the table without it, and no cell changes the
// statement it travels in.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/exact_float_import.h"
#include "db/clickhouse/server/connect_server.h"
#include "db/clickhouse/server/insert_script.h"
#include "db/driver/query_session.h"
#include "db/driver/sql_dialect.h"
#include "servers/test_servers.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace velmo::db::clickhouse {
namespace {

namespace csv = transfer::csv_import;
using namespace std::string_literals;

struct Column {
    std::string name, type;
};

class ExactImportValues : public ClickHouseServerTest {
  protected:
    void SetUp() override {
        ClickHouseServerTest::SetUp();
        if (HasFatalFailure()) return;
        path_ = (std::filesystem::temp_directory_path() /
                 ("velmo-exact-values-" + std::to_string(::getpid()) + ".csv"))
                    .string();
    }
    void TearDown() override {
        if (driver_)
            for (const std::string& t : {floats_, plain_}) run("DROP TABLE IF EXISTS " + t);
        std::filesystem::remove(path_);
    }

    void run(const std::string& sql) {
        auto done = driver_->execute(ch_.database, sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }

    // The first column of the query's rows, as texts.
    std::vector<std::string> first_column(const std::string& sql) {
        auto result = driver_->execute(ch_.database, sql, driver::RunOptions::kNoRowLimit);
        EXPECT_TRUE(result) << sql << ": " << result.error().display();
        std::vector<std::string> out;
        const auto* rows = result ? result->first_rows() : nullptr;
        for (std::size_t r = 0; rows && r < rows->row_count(); ++r)
            out.push_back(driver::cell_display_text(rows->cell(r, 0)));
        return out;
    }

    // The rows as the server holds them, each value as its text, in id order.
    std::vector<std::string> stored(const std::string& table, const std::vector<Column>& columns) {
        std::string list;
        // An enum by its number: the server stores a value it then cannot name.
        for (const Column& c : columns)
            list += c.type.find("Enum") != std::string::npos
                        ? ", CAST(" + c.name + " AS Nullable(Int16))"
                        : ", toString(" + c.name + ")";
        auto result =
            driver_->execute(ch_.database, "SELECT id" + list + " FROM " + table + " ORDER BY id",
                             driver::RunOptions::kNoRowLimit);
        EXPECT_TRUE(result) << result.error().display();
        std::vector<std::string> out;
        if (!result) return out;
        const auto* rows = result->first_rows();
        for (std::size_t r = 0; rows && r < rows->row_count(); ++r) {
            std::string line;
            for (std::size_t c = 0; c <= columns.size(); ++c) {
                const auto cell = rows->cell(r, c);
                line += (c ? " | " : "") +
                        (cell.is_null() ? std::string("NULL") : driver::cell_display_text(cell));
            }
            out.push_back(line);
        }
        return out;
    }

    // A table of the columns and, with `with_float`, a Float64 the file fills with 0.5; in a
    // session where LowCardinality columns are allowed.
    void create(const std::vector<Column>& columns, bool with_float) {
        const std::string table = with_float ? floats_ : plain_;
        std::string create = "CREATE TABLE " + table + " (id UInt32";
        for (const Column& c : columns) create += ", " + c.name + " " + c.type;
        if (with_float) create += ", x Float64";
        auto session = driver_->open_session(
            driver::SessionOptions{.database = ch_.database, .keep_alive = {}});
        ASSERT_TRUE(session) << session.error().display();
        for (const std::string& sql :
             {"SET allow_experimental_low_cardinality_type = 1"s, "DROP TABLE IF EXISTS " + table,
              create + ", dflt String DEFAULT 'kept') ENGINE = MergeTree ORDER BY id"}) {
            auto done = (*session)->execute(sql, {});
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
    }

    // Imports the CSV lines (each "id,cells…" for the columns) into the table `create` made.
    driver::DbResult<driver::ImportSummary> import_into(
        const std::vector<Column>& columns, const std::vector<std::string>& lines, bool with_float,
        bool skip, const driver::ImportProgress& progress = {}) {
        std::vector<std::string> names = {"id"};
        std::vector<std::size_t> sources = {0};
        std::string head = "id";
        for (const Column& c : columns) {
            names.push_back(c.name);
            sources.push_back(sources.size());
            head += "," + c.name;
        }
        if (with_float) {
            names.emplace_back("x");
            sources.push_back(sources.size());
        }
        {
            std::ofstream out(path_, std::ios::binary);
            out << head << (with_float ? ",x\n" : "\n");
            for (const std::string& line : lines) out << line << (with_float ? ",0.5\n" : "\n");
        }
        auto rows =
            csv::open_rows(path_, {}, sources, {}, std::make_shared<std::atomic<std::uint64_t>>(0));
        EXPECT_TRUE(rows) << rows.error();
        if (!rows) return std::unexpected(driver::DbError::other(rows.error()));
        driver::ImportOptions options;
        options.skip_failed_rows = skip;
        std::atomic<bool> cancel{false};
        return driver_->import_rows(
            ch_.database, with_float ? floats_ : plain_, names,
            csv::import_source(std::move(*rows), driver::kDialectClickHouse), options, progress,
            cancel);
    }

    driver::DbResult<driver::ImportSummary> import(const std::vector<Column>& columns,
                                                   const std::vector<std::string>& lines,
                                                   bool with_float, bool skip,
                                                   const driver::ImportProgress& progress = {}) {
        create(columns, with_float);
        return import_into(columns, lines, with_float, skip, progress);
    }

    // The exact import with skipping against the stream, which on this server takes only imports
    // that stop at a bad row (storing none of it): each line streamed on its own, so the rows
    // the stream stores are the reference. The same rows stored alike, and `more` (in id order)
    // stored too, the texts the stream refuses that a literal reads as the file means them; the
    // exact import's counts and refused lines are those of the rows it stored.
    void expect_same(const std::vector<Column>& columns, const std::vector<std::string>& lines,
                     const std::vector<std::string>& more = {}) {
        create(columns, false);
        for (const std::string& line : lines) (void)import_into(columns, {line}, false, false);
        auto exact = import(columns, lines, true, true);
        ASSERT_TRUE(exact) << exact.error().display();
        std::vector<Column> shown = columns;
        shown.push_back({"dflt", "String"});
        std::vector<std::string> want = stored(plain_, shown);
        want.insert(want.end(), more.begin(), more.end());
        std::ranges::sort(want, {}, [](const std::string& row) { return std::stoul(row); });
        const auto got = stored(floats_, shown);
        EXPECT_EQ(got, want);
        EXPECT_EQ(exact->written, got.size());
        EXPECT_EQ(exact->skipped, lines.size() - got.size());
        // Every record not stored is named once, by its number in the file, with the server's
        // or the reader's message.
        std::vector<std::uint64_t> refused;
        for (const auto& failure : exact->failures) {
            refused.push_back(failure.line);
            EXPECT_FALSE(failure.message.empty()) << failure.line;
        }
        std::ranges::sort(refused);
        std::vector<std::uint64_t> unstored;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (std::ranges::none_of(got, [&](const std::string& row) {
                    return std::stoul(row) == std::stoul(lines[i]);
                }))
                unstored.push_back(i + 1);
        EXPECT_EQ(refused, unstored);
    }

    const std::string floats_ = own_table("exact_floats");
    const std::string plain_ = own_table("exact_plain");
    std::string path_;
};

// Cells that would close a quote, start a comment or add an expression if they entered the
// statement as SQL: each is stored as its text or refused, as without the float column.
TEST_F(ExactImportValues, NoCellChangesTheStatement) {
    const std::vector<Column> columns = {{"a", "Array(Int64)"},
                                         {"s", "Array(String)"},
                                         {"t", "String"},
                                         {"p", "Tuple(Int32, String)"}};
    expect_same(
        columns,
        {
            // A number word that holds a comment, and a text whose line break ends it.
            "1,[1--1],\"['\n], [], toString(42), (1, toString(1)), 0.25);']\",x,\"(1, 'a')\"",
            "2,[2],['y'],\"x', 1) --\",\"(2, 'b')\"",
            "3,[3],['y'],'x',\"(3--3, 'c')\"",
            "4,[4],\"['a'], ['b']\",;DROP TABLE t;,\"(4, 'd') /* */\"",
            "5,[5 /* */],['y'],\\',\"(5, 'e');\"",
            "6,[6],['it''s'],/*,\"(6, 'f\n')\"",
            "7,[7],['y'],--,\"(7, '{p1:String}')\"",
            "8,[1e--5],['y'],a,\"(8, 'h')\"",
        });
}

// Every type the import writes, with the texts and bytes a file may hold in it.
TEST_F(ExactImportValues, EveryTypeIsStoredAsWithoutAFloat) {
    const std::vector<Column> columns = {
        {"i8", "Int8"},
        {"u64", "UInt64"},
        {"i64", "Nullable(Int64)"},
        {"dec", "Decimal(18, 4)"},
        {"s", "String"},
        {"ns", "Nullable(String)"},
        {"fs", "FixedString(4)"},
        {"d", "Date"},
        {"dt", "DateTime('Asia/Tokyo')"},
        {"ndt", "Nullable(DateTime)"},
        {"e8", "Enum8('a' = 1, 'b\\'c' = 2)"},
        {"e16", "Nullable(Enum16('x' = 1000))"},
        {"u", "UUID"},
        {"nu", "Nullable(UUID)"},
        {"arr", "Array(Nullable(String))"},
        {"tup", "Tuple(Int32, String)"},
    };
    const auto numbers = [](int id, const char* i8, const char* u64, const char* i64) {
        return std::to_string(id) + "," + i8 + "," + u64 + "," + i64 +
               ",1,t,t,ab,2000-01-01,2000-01-01 00:00:00,,a,x,"
               "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"";
    };
    const auto number_row = [](int id, const char* numbers) {
        return std::to_string(id) + " | " + numbers +
               " | 1.0000 | t | t | ab | 2000-01-01 | 2000-01-01 00:00:00 | NULL | 1 | 1000 | "
               "123e4567-e89b-12d3-a456-426614174000 | NULL | [] | (1,'a') | kept";
    };
    expect_same(
        columns,
        {
            "1,-128,18446744073709551615,,1.5,\"it's \\ {p1:String}\t\",,ab,2020-02-29,"
            "2021-03-04 05:06:07,,a,x,123e4567-e89b-12d3-a456-426614174000,,"
            "\"['a', NULL, '\\'']\",\"(1, 'x')\"",
            "2,127,0,-9223372036854775808,-0.0001,\"\",\"\",abcd,1970-01-01,"
            "1970-01-02 00:00:00,2000-01-01 00:00:00,b'c,,"
            "00000000-0000-0000-0000-000000000000,123e4567-e89b-12d3-a456-426614174000,[],"
            "\"(-5, '')\"",
            "3,5,7,12,12345678901234.5678,\"NULL\",\\N,\"a\0b\",2105-12-31,"
            "2020-01-01T10:00:00,,b'c,x,123e4567-e89b-12d3-a456-426614174000,,\"[NULL]\",\"(0, '\\\\N')\""s,
            "4,1,1,1,1,\"line\nbreak\r\",\"\x01\x7f\",\xc3\xa9,2000-01-01,"
            "2000-01-01 00:00:00,,a,,123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
            "5,128,-1,x,1.23456,t,t,abcde,2000-13-01,2000-01-01 25:00:00,,z,y,nope,,[x],"
            "\"(1)\"",
            "6,1,1,1,1,t,t,ab,2000-01-01,2000-01-01 00:00:00,,a,x,"
            "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
            // Whole numbers a literal would read otherwise: octal, out of range, beyond 64 bits.
            numbers(8, "010", "010", "-010"),
            numbers(9, "300", "1", "1"),
            numbers(10, "-129", "-1", "1"),
            numbers(11, "0", "99999999999999999999", "-99999999999999999999"),
            numbers(12, "-0", "0", "9223372036854775808"),
            numbers(13, "+5", "007", "+7"),
            // Unquoted empty cells: NULL, which no column but a Nullable one holds.
            "14,1,1,1,1,,t,ab,2000-01-01,2000-01-01 00:00:00,,a,x,"
            "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
            "15,1,1,1,1,t,t,,2000-01-01,2000-01-01 00:00:00,,a,x,"
            "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
            "16,1,1,1,,t,t,ab,2000-01-01,2000-01-01 00:00:00,,a,x,"
            "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
            "17,1,1,1,1,t,t,ab,2000-01-01,2000-01-01 00:00:00,,,x,"
            "123e4567-e89b-12d3-a456-426614174000,,,\"(1, 'a')\"",
            "18,1,1,1,1,t,t,ab,,,,a,x,123e4567-e89b-12d3-a456-426614174000,,[],",
            // Not valid UTF-8: the source ends here in both.
            "7,1,1,1,1,\"\xff\xfe\",t,ab,2000-01-01,2000-01-01 00:00:00,,a,x,"
            "123e4567-e89b-12d3-a456-426614174000,,[],\"(1, 'a')\"",
        },
        // Stored by the number each text means, where the stream refuses a sign or leading zero.
        {number_row(8, "10 | 10 | -10"), number_row(13, "5 | 7 | 7")});
}

// Skipping into a table without a float: a row the server refuses is neither stored half-read
// nor counted as written, and each is named by its line.
TEST_F(ExactImportValues, SkippedRowsAreNamedAndNotStoredWithoutAFloat) {
    const std::vector<Column> columns = {{"d", "Date"}, {"n", "Int32"}, {"s", "String"}};
    auto summary = import(columns,
                          {"1,2000-01-01,5,a", "2,nope,6,b", "3,2000-01-03,x,c", "4,2000-01-04,7,d",
                           "5,2000-01-05,8.5,e", "6,2000-01-06,9,f", "7,2000-01-07,2147483648,g",
                           "8,2000-01-08,-2147483648,h"},
                          false, true);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 4u);
    EXPECT_EQ(summary->skipped, 4u);
    std::vector<std::uint64_t> lines;
    for (const auto& failure : summary->failures) {
        lines.push_back(failure.line);
        EXPECT_FALSE(failure.message.empty()) << failure.line;
    }
    std::ranges::sort(lines);
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{2, 3, 5, 7}));
    EXPECT_EQ(
        stored(plain_, columns),
        (std::vector<std::string>{"1 | 2000-01-01 | 5 | a", "4 | 2000-01-04 | 7 | d",
                                  "6 | 2000-01-06 | 9 | f", "8 | 2000-01-08 | -2147483648 | h"}));
}

// Skipping, refused rows at the first and the last line and side by side, across the end of a
// statement too, are each named by their line, counted exactly and not stored; the progress
// reaches every line.
TEST_F(ExactImportValues, SkippedRowsAtTheEndsAndSideBySideAreNamedExactly) {
    const std::vector<Column> columns = {{"d", "Date"}, {"n", "Int32"}};
    const std::vector<std::uint64_t> bad = {1, 2, 999, 1000, 1001, 1002, 2000, 2499, 2500};
    std::vector<std::string> lines;
    std::vector<std::string> want;
    for (std::uint64_t id = 1; id <= 2500; ++id) {
        const auto at = std::ranges::find(bad, id) - bad.begin();
        const bool refused = at < static_cast<std::ptrdiff_t>(bad.size());
        // What the server refuses, and what is checked here before it is sent.
        const char* cell = at % 3 == 0   ? "nope,1"
                           : at % 3 == 1 ? "2000-01-01,x"
                                         : "2000-01-01,2147483648";
        lines.push_back(std::to_string(id) + "," +
                        (refused ? cell : "2000-01-02," + std::to_string(id)));
        if (!refused) want.push_back(std::to_string(id) + " | 2000-01-02 | " + std::to_string(id));
    }
    std::uint64_t reached = 0;
    auto summary = import(columns, lines, false, true, [&](std::uint64_t n) { reached = n; });
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, lines.size() - bad.size());
    EXPECT_EQ(summary->skipped, bad.size());
    std::vector<std::uint64_t> named;
    for (const auto& failure : summary->failures) {
        named.push_back(failure.line);
        EXPECT_FALSE(failure.message.empty()) << failure.line;
    }
    std::ranges::sort(named);
    EXPECT_EQ(named, bad);
    EXPECT_EQ(stored(plain_, columns), want);
    EXPECT_EQ(reached, lines.size());
}

// Every whole number an integer column holds is stored as it came, its sign and leading zeros
// aside, alone, Nullable, LowCardinality or inside an Array or Tuple; every one the server would
// store wrapped around is refused by its line, a neighbour of another refused one too.
TEST_F(ExactImportValues, WholeNumbersOutOfTheirTypesRangeAreRefused) {
    const std::vector<Column> columns = {{"i8", "Int8"},
                                         {"u8", "UInt8"},
                                         {"i16", "Int16"},
                                         {"u16", "UInt16"},
                                         {"i32", "Int32"},
                                         {"u32", "UInt32"},
                                         {"i64", "Int64"},
                                         {"u64", "UInt64"},
                                         {"n", "Nullable(Int8)"},
                                         {"l", "LowCardinality(Int8)"},
                                         {"ln", "LowCardinality(Nullable(UInt8))"},
                                         {"a", "Array(Int8)"},
                                         {"t", "Tuple(Int16, String)"},
                                         {"au", "Array(Nullable(UInt64))"}};
    const std::string low =
        "-128,0,-32768,0,-2147483648,0,-9223372036854775808,0,-128,-128,0,\"[-128,127]\","
        "\"(-32768,'a')\",\"[0,18446744073709551615,NULL]\"";
    // Row `id` as the low row with the cell of the column at `at` replaced.
    const auto with = [&](int id, std::size_t at, const std::string& cell) {
        std::vector<std::string> cells;
        const std::string& rest = low;
        for (std::size_t from = 0; from <= rest.size();) {
            std::size_t end = from;
            for (bool quoted = false; end < rest.size() && (quoted || rest[end] != ','); ++end)
                if (rest[end] == '"') quoted = !quoted;
            cells.push_back(rest.substr(from, end - from));
            from = end + 1;
        }
        cells[at] = cell;
        std::string line = std::to_string(id);
        for (const std::string& c : cells) line += "," + c;
        return line;
    };
    const std::vector<std::string> lines = {
        "1," + low,
        "2,127,255,32767,65535,2147483647,4294967295,9223372036854775807,18446744073709551615,"s +
            "127,127,255,\"[+127,-0]\",\"(+32767,'b')\",\"[18446744073709551615]\"",
        "3,+5,007,-0,00065535,+2147483647,0004294967295,-0,+18446744073709551615,,+127,,[],"s +
            "\"(0,'c')\",[]",
        with(4, 0, "128"),
        with(5, 1, "-1"),
        with(6, 1, "256"),
        with(7, 2, "-32769"),
        with(8, 3, "65536"),
        with(9, 4, "2147483648"),
        with(10, 5, "4294967296"),
        with(11, 6, "9223372036854775808"),
        with(12, 6, "-9223372036854775809"),
        with(13, 7, "18446744073709551616"),
        with(14, 8, "-129"),
        with(15, 9, "+128"),
        with(16, 10, "256"),
        with(17, 11, "\"[1,128]\""),
        with(18, 12, "\"(32768,'x')\""),
        with(19, 13, "\"[NULL,-1]\""),
        with(20, 1, "0256"),
        "21,0,0,0,0,0,0,0,0,0,0,0,[],\"(0,'d')\",[]",
        with(22, 7, "-1"),
    };
    for (const bool skip : {true, false}) {
        SCOPED_TRACE(skip ? "skipping" : "stopping");
        auto summary = import(columns, lines, false, skip);
        if (!skip) {
            // The first refused row stops the import, naming its line; nothing of it is stored.
            ASSERT_FALSE(summary);
            EXPECT_NE(summary.error().display().find("128 is out of range for Int8"),
                      std::string::npos)
                << summary.error().display();
            continue;
        }
        ASSERT_TRUE(summary) << summary.error().display();
        std::vector<std::uint64_t> refused;
        for (const auto& failure : summary->failures) {
            refused.push_back(failure.line);
            EXPECT_NE(failure.message.find("out of range"), std::string::npos) << failure.message;
        }
        std::ranges::sort(refused);
        EXPECT_EQ(refused, (std::vector<std::uint64_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                                       17, 18, 19, 20, 22}));
        EXPECT_EQ(summary->written, 4u);
        EXPECT_EQ(
            stored(plain_, columns),
            (std::vector<std::string>{
                "1 | -128 | 0 | -32768 | 0 | -2147483648 | 0 | -9223372036854775808 | 0 | -128 | "
                "-128 | 0 | [-128,127] | (-32768,'a') | [0,18446744073709551615,NULL]",
                "2 | 127 | 255 | 32767 | 65535 | 2147483647 | 4294967295 | 9223372036854775807 | "
                "18446744073709551615 | 127 | 127 | 255 | [127,0] | (32767,'b') | "
                "[18446744073709551615]",
                "3 | 5 | 7 | 0 | 65535 | 2147483647 | 4294967295 | 0 | 18446744073709551615 | NULL "
                "| 127 | NULL | [] | (0,'c') | []",
                "21 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | 0 | [] | (0,'d') | []"}));
    }
}

// Floats inside arrays, tuples and Nullable come back with the bits of their texts.
TEST_F(ExactImportValues, FloatsInCompositesAreStoredExactly) {
    std::mt19937_64 random(4);
    const auto next_double = [&] {
        for (;;) {
            const double d = std::bit_cast<double>(random());
            if (std::isfinite(d)) return d;
        }
    };
    const auto next_float = [&] {
        for (;;) {
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            if (std::isfinite(f)) return f;
        }
    };
    const auto text = [](auto value) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, written.ptr);
    };
    std::vector<std::string> lines;
    std::vector<std::string> want;
    for (int id = 1; id <= 300; ++id) {
        const double a = next_double();
        const double b = next_double();
        const float f = next_float();
        const float g = next_float();
        lines.push_back(std::to_string(id) + ",\"[" + text(a) + ", " + text(b) + "]\",\"[" +
                        text(f) + ", NULL]\",\"(" + text(b) + ", 'it''s')\"," + text(g));
        want.push_back(std::to_string(id) + " | [" +
                       std::to_string(std::bit_cast<std::uint64_t>(a)) + "," +
                       std::to_string(std::bit_cast<std::uint64_t>(b)) + "] | [" +
                       std::to_string(std::bit_cast<std::uint32_t>(f)) + ",NULL] | " +
                       std::to_string(std::bit_cast<std::uint64_t>(b)) + " | " +
                       std::to_string(std::bit_cast<std::uint32_t>(g)));
    }
    auto summary = import({{"a", "Array(Float64)"},
                           {"na", "Array(Nullable(Float32))"},
                           {"t", "Tuple(Float64, String)"},
                           {"n", "Nullable(Float32)"}},
                          lines, true, false);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(
        first_column(
            "SELECT concat(toString(id), ' | ', "
            "toString(arrayMap(v -> reinterpretAsUInt64(reinterpretAsString(v)), a)), ' | ', "
            "replaceAll(toString(arrayMap(v -> if(isNull(v), NULL, "
            "reinterpretAsUInt32(reinterpretAsString(assumeNotNull(v)))), na)), '\\'', ''), ' | ', "
            "toString(reinterpretAsUInt64(reinterpretAsString(tupleElement(t, 1)))), ' | ', "
            "toString(reinterpretAsUInt32(reinterpretAsString(assumeNotNull(n))))) "
            "FROM " +
            floats_ + " ORDER BY id"),
        want);
}

// LowCardinality floats, Nullable or not, come back with the bits of their texts, whether
// imported, inserted as a new row or changed in one: random bits, NaN, -0, denormals, infinities.
TEST_F(ExactImportValues, LowCardinalityFloatsAreStoredExactly) {
    const std::vector<Column> columns = {{"f", "LowCardinality(Float32)"},
                                         {"nf", "LowCardinality(Nullable(Float32))"},
                                         {"d", "LowCardinality(Float64)"},
                                         {"nd", "LowCardinality(Nullable(Float64))"},
                                         {"s", "Nullable(String)"},
                                         {"a", "Array(Int64)"},
                                         {"af", "Array(LowCardinality(Float32))"}};
    const auto text = [](auto value) {
        char buffer[64];
        const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, written.ptr);
    };
    std::vector<float> floats = {-0.0F,
                                 std::numeric_limits<float>::denorm_min(),
                                 -std::numeric_limits<float>::denorm_min() * 3,
                                 std::numeric_limits<float>::min() / 7,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN(),
                                 0.1F};
    std::vector<double> doubles = {-0.0,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min() * 3,
                                   std::numeric_limits<double>::min() / 7,
                                   std::numeric_limits<double>::lowest(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   0.1};
    std::mt19937_64 random(126);
    while (floats.size() < 300) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) floats.push_back(f);
    }
    while (doubles.size() < 300) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) doubles.push_back(d);
    }
    // Row i's text as stored, its floats those of row `from`, the Nullable ones NULL or not. The
    // server keeps one zero in a LowCardinality dictionary: -0 comes back as 0 however sent.
    const auto stored_row = [&](std::size_t i, std::size_t from, bool null_floats) {
        const bool null = i % 5 == 4;
        const std::string f = std::to_string(std::bit_cast<std::uint32_t>(floats[from] + 0.0F));
        const std::string d = std::to_string(std::bit_cast<std::uint64_t>(doubles[from] + 0.0));
        return std::to_string(i + 1) + " | " + f + " | " + (null_floats ? "NULL" : f) + " | " + d +
               " | " + (null_floats ? "NULL" : d) + " | " + (null ? "NULL" : "it's") + " | [" +
               std::to_string(i) + ",-1] | [" + f + "]";
    };
    std::vector<std::string> lines;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const bool null = i % 5 == 4;
        lines.push_back(std::to_string(i + 1) + "," + text(floats[i]) + "," +
                        (null ? "" : text(floats[i])) + "," + text(doubles[i]) + "," +
                        (null ? "" : text(doubles[i])) + "," + (null ? "" : "it's") + ",\"[" +
                        std::to_string(i) + ", -1]\",\"[" + text(floats[i]) + "]\"");
        want.push_back(stored_row(i, i, null));
    }
    const auto bits = [&](const std::string& table) {
        return first_column(
            "SELECT concat(toString(id), ' | ', "
            "toString(reinterpretAsUInt32(reinterpretAsString(f))), ' | ', "
            "if(isNull(nf), 'NULL', "
            "toString(reinterpretAsUInt32(reinterpretAsString(assumeNotNull(nf))))), ' | ', "
            "toString(reinterpretAsUInt64(reinterpretAsString(d))), ' | ', if(isNull(nd), 'NULL', "
            "toString(reinterpretAsUInt64(reinterpretAsString(assumeNotNull(nd))))), ' | ', "
            "ifNull(s, 'NULL'), ' | ', toString(a), ' | ', "
            "toString(arrayMap(x -> reinterpretAsUInt32(reinterpretAsString(x)), af))) FROM " +
            table + " ORDER BY id");
    };
    auto summary = import(columns, lines, false, false);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, lines.size());
    EXPECT_EQ(bits(plain_), want);

    // The same rows as new rows of the grid, then each float changed to the next row's.
    create(columns, true);
    std::vector<driver::RowEdit> inserts;
    inserts.reserve(floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const bool null = i % 5 == 4;
        const auto cell = [&](const std::string& t) {
            return null ? driver::CellValue::null() : driver::CellValue::from_text(t);
        };
        inserts.push_back(driver::RowEdit::insert(
            {{"id", driver::CellValue::from_uint(i + 1)},
             {"f", driver::CellValue::from_text(text(floats[i]))},
             {"nf", cell(text(floats[i]))},
             {"d", driver::CellValue::from_text(text(doubles[i]))},
             {"nd", cell(text(doubles[i]))},
             {"s", cell("it's")},
             {"a", driver::CellValue::from_text("[" + std::to_string(i) + ", -1]")},
             {"af", driver::CellValue::from_text("[" + text(floats[i]) + "]")},
             {"x", driver::CellValue::from_float(0.5)}}));
    }
    auto inserted = driver_->apply_row_edits(ch_.database, floats_, inserts, {});
    ASSERT_TRUE(inserted) << inserted.error().display();
    EXPECT_EQ(bits(floats_), want);
    std::vector<driver::RowEdit> updates;
    updates.reserve(20);
    for (std::size_t i = 0; i < 20; ++i)
        updates.push_back(driver::RowEdit::update(
            {{"id", driver::CellValue::from_uint(i + 1)}},
            {{"f", driver::CellValue::from_text(text(floats[i + 1]))},
             {"nf", driver::CellValue::from_text(text(floats[i + 1]))},
             {"d", driver::CellValue::from_text(text(doubles[i + 1]))},
             {"nd", driver::CellValue::from_text(text(doubles[i + 1]))},
             {"af", driver::CellValue::from_text("[" + text(floats[i + 1]) + "]")}}));
    auto updated = driver_->apply_row_edits(ch_.database, floats_, updates, {});
    ASSERT_TRUE(updated) << updated.error().display();
    for (std::size_t i = 0; i < 20; ++i) want[i] = stored_row(i, i + 1, false);
    EXPECT_EQ(bits(floats_), want);
}

// A table that keeps its rows as they came, with a LowCardinality Float32: an import, and the
// INSERTs written of its rows (Copy as INSERT, the SQL export, the backup), keep the rows' order
// over several statements, and texts that would end a quote, start a comment or break a line
// beside the float are stored as they came.
TEST_F(ExactImportValues, RowsBesideALowCardinalityFloatKeepTheirOrderAndTexts) {
    const std::vector<Column> columns = {
        {"s", "String"}, {"ss", "Array(String)"}, {"f", "LowCardinality(Float32)"}};
    auto session =
        driver_->open_session(driver::SessionOptions{.database = ch_.database, .keep_alive = {}});
    ASSERT_TRUE(session) << session.error().display();
    for (const std::string& table : {plain_, floats_})
        for (const std::string& sql :
             {"SET allow_experimental_low_cardinality_type = 1"s, "DROP TABLE IF EXISTS " + table,
              "CREATE TABLE " + table +
                  " (id UInt32, s String, ss Array(String), f LowCardinality(Float32)) "
                  "ENGINE = StripeLog"}) {
            auto done = (*session)->execute(sql, {});
            ASSERT_TRUE(done) << sql << ": " << done.error().display();
        }
    const std::vector<std::string> texts = {"it's",
                                            "back\\slash",
                                            "a\\'b",
                                            "-- c",
                                            "/* d",
                                            "*/ e",
                                            "line\nbreak",
                                            "x'), (1, 'y",
                                            "') UNION ALL SELECT 1 --",
                                            "{p1:String}",
                                            "_c0",
                                            "tab\there",
                                            ""};
    // Each array's cell, and its text as the server writes it.
    const std::vector<std::pair<std::string, std::string>> arrays = {
        {"['it\\'s', '-- c']", "['it\\'s','-- c']"},
        {"['/*', '*/']", "['/*','*/']"},
        {"[]", "[]"},
        {"['a\\\\b', '\\')', '\\n']", "['a\\\\b','\\')','\\n']"}};
    const auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
        return out + '"';
    };
    std::mt19937 random(5);
    std::vector<std::string> lines;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < 2500; ++i) {
        // Ids falling, so no order of the ids stands in for the order of the rows.
        const std::string id = std::to_string(3000 - i);
        const float f =
            i % 7 == 0 ? 0.1F : std::uniform_real_distribution<float>(-1e6F, 1e6F)(random);
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
        const std::string& text = texts[i % texts.size()];
        const auto& array = arrays[i % arrays.size()];
        lines.push_back(fmt::format("{},{},{},{}", id, quoted(text), quoted(array.first),
                                    std::string_view(buffer, end)));
        want.push_back(fmt::format("{} | {} | {} | {}", id, text, array.second,
                                   std::bit_cast<std::uint32_t>(f)));
    }
    // Read in one stream, so the rows come in the order the table keeps them.
    const std::string in_order = " SETTINGS max_threads = 1";
    const auto rows_of = [&](const std::string& table) {
        return first_column(
            "SELECT concat(toString(id), ' | ', s, ' | ', toString(ss), ' | ', "
            "toString(reinterpretAsUInt32(reinterpretAsString(f)))) FROM " +
            table + in_order);
    };
    auto summary = import_into(columns, lines, false, false);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, lines.size());
    EXPECT_EQ(rows_of(plain_), want);

    auto read = driver_->execute(ch_.database, "SELECT * FROM " + plain_ + in_order,
                                 driver::RunOptions::kNoRowLimit);
    ASSERT_TRUE(read && read->first_rows()) << (read ? "no rows" : read.error().display());
    const auto& rows = *read->first_rows();
    run_insert_script(rows, floats_, *driver_, [&](const std::string& sql) { run(sql); });
    EXPECT_EQ(rows_of(floats_), want);
}

// Skipping, a statement that fails for one bad row among a thousand is not replayed row by row:
// the other rows are written in a few statements and the bad one named by its line.
TEST_F(ExactImportValues, AFewBadRowsCostAFewStatementsMore) {
    run("DROP TABLE IF EXISTS " + floats_);
    run("CREATE TABLE " + floats_ + " (id UInt32, x Float64) ENGINE = MergeTree ORDER BY id");
    std::size_t made = 0;
    std::size_t statements = 0;
    ExactImport exact{
        "INSERT INTO " + floats_ + " (id, x)",
        {"UInt32", "Float64"},
        [&]() -> std::expected<std::optional<std::vector<driver::CellValue>>, driver::DbError> {
            if (made == 1000) return std::nullopt;
            ++made;
            return std::vector<driver::CellValue>{
                driver::CellValue::from_text(made == 500 ? "x" : std::to_string(made)),
                driver::CellValue::from_text("0.1")};
        },
        [](const driver::DbError&) { return false; },
        [&](const std::string& sql) -> std::expected<void, driver::DbError> {
            ++statements;
            auto done = driver_->execute(ch_.database, sql, 0);
            if (!done) return std::unexpected(std::move(done.error()));
            return {};
        }};
    std::atomic<bool> cancel{false};
    auto summary = import_exact_floats(exact, true, {}, cancel);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 999u);
    ASSERT_EQ(summary->failures.size(), 1u);
    EXPECT_EQ(summary->failures[0].line, 500u);
    EXPECT_LT(statements, 50u);
    EXPECT_EQ(stored(floats_, {{"x", "Float64"}}).size(), 999u);
}

}  // namespace
}  // namespace velmo::db::clickhouse
