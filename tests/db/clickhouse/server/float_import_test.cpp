// A CSV import into a server that reads float text inexactly stores every float as it came, and
// keeps what the import promises for bad rows, NULLs and empty texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/clickhouse/server/connect_server.h"
#include "db/driver/sql_dialect.h"
#include "servers/test_servers.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace velmo::db::clickhouse {
namespace {

namespace csv = transfer::csv_import;

template <typename T>
std::string shortest(T value) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return {buffer, written.ptr};
}

// One line of the file: the texts of id, d (Float64), f (Float32), n (Nullable(Float64)) and s
// (String), and the bits each float must come back with.
struct Line {
    std::string d, f, n, s;
    std::uint64_t d_bits = 0;
    std::uint32_t f_bits = 0;
    std::optional<std::uint64_t> n_bits;  // none: NULL
};

Line line_of(double d, std::string s = "\"t\"") {
    const auto f = static_cast<float>(d);
    Line line;
    line.d = shortest(d);
    line.f = shortest(f);
    line.n = line.d;
    line.s = std::move(s);
    line.d_bits = std::bit_cast<std::uint64_t>(d);
    line.f_bits = std::bit_cast<std::uint32_t>(f);
    line.n_bits = line.d_bits;
    return line;
}

std::vector<Line> awkward_lines() {
    std::vector<Line> lines;
    // Finite doubles of random bits, the values an exported table of measurements holds.
    std::mt19937_64 random(20270104);
    while (lines.size() < 100000) {
        const double d = std::bit_cast<double>(random());
        if (std::isfinite(d)) lines.push_back(line_of(d));
    }
    for (int i = 1; i <= 10000; ++i) lines.push_back(line_of(i / 7.0));
    using limits = std::numeric_limits<double>;
    for (const double d :
         {-0.0, 0.0, limits::denorm_min(), -limits::denorm_min(), limits::min() / 3, limits::min(),
          limits::max(), limits::lowest(), limits::epsilon(), 0.1, 1e23, 9007199254740993.0,
          limits::infinity(), -limits::infinity()})
        lines.push_back(line_of(d));
    // NULL in the Nullable column, an empty and a NULL-looking text in the String one.
    Line null = line_of(2.5, "\"\"");
    null.n = "";
    null.n_bits.reset();
    lines.push_back(null);
    lines.push_back(line_of(0.3, "\"NULL\""));
    lines.push_back(line_of(0.7, "\"it's a \\ {p1:String}\ttab, \"\"quoted\"\"\nline\""));
    return lines;
}

class FloatImport : public ClickHouseServerTest {
  protected:
    void SetUp() override {
        ClickHouseServerTest::SetUp();
        if (HasFatalFailure()) return;
        run("DROP TABLE IF EXISTS " + table_);
        run("CREATE TABLE " + table_ +
            " (id UInt32, d Float64, f Float32, n Nullable(Float64), s String, k Int32) "
            "ENGINE = MergeTree ORDER BY id");
        path_ = (std::filesystem::temp_directory_path() /
                 ("velmo-float-import-" + std::to_string(::getpid()) + ".csv"))
                    .string();
    }
    void TearDown() override {
        if (driver_) run("DROP TABLE IF EXISTS " + table_);
        std::filesystem::remove(path_);
    }

    void run(const std::string& sql) {
        auto done = driver_->execute(ch_.database, sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }

    // Writes the lines (k as given, "1" where empty) and imports them as the dialog does.
    driver::DbResult<driver::ImportSummary> import(const std::vector<Line>& lines,
                                                   const std::vector<std::string>& k,
                                                   const driver::ImportOptions& options,
                                                   std::vector<std::uint64_t>* seen = nullptr) {
        {
            std::ofstream out(path_, std::ios::binary);
            out << "id,d,f,n,s,k\n";
            for (std::size_t i = 0; i < lines.size(); ++i)
                out << i + 1 << ',' << lines[i].d << ',' << lines[i].f << ',' << lines[i].n << ','
                    << lines[i].s << ',' << (i < k.size() ? k[i] : "1") << '\n';
        }
        auto rows = csv::open_rows(path_, {}, {0, 1, 2, 3, 4, 5}, {},
                                   std::make_shared<std::atomic<std::uint64_t>>(0));
        EXPECT_TRUE(rows) << rows.error();
        if (!rows) return std::unexpected(driver::DbError::other(rows.error()));
        return driver_->import_rows(
            ch_.database, table_, {"id", "d", "f", "n", "s", "k"},
            csv::import_source(std::move(*rows), driver::kDialectClickHouse), options,
            [this, seen](std::uint64_t n) {
                if (seen) seen->push_back(n);
                if (cancel_at_ > 0 && n >= cancel_at_) cancel_ = true;
            },
            cancel_);
    }

    struct Stored {
        std::uint64_t d = 0;
        std::uint32_t f = 0;
        std::optional<std::uint64_t> n;
        std::string s;
        std::int64_t k = 0;
    };
    // The stored bits by id, read back as the server holds them.
    std::map<std::uint32_t, Stored> stored() {
        auto result = driver_->execute(ch_.database,
                                       "SELECT id, reinterpretAsUInt64(reinterpretAsString(d)), "
                                       "reinterpretAsUInt32(reinterpretAsString(f)), "
                                       "reinterpretAsUInt64(reinterpretAsString(n)), s, k FROM " +
                                           table_,
                                       driver::RunOptions::kNoRowLimit);
        EXPECT_TRUE(result) << result.error().display();
        std::map<std::uint32_t, Stored> out;
        if (!result) return out;
        const auto* rows = result->first_rows();
        for (std::size_t r = 0; rows && r < rows->row_count(); ++r) {
            const auto number = [&](std::size_t c) {
                return std::stoull(driver::cell_display_text(rows->cell(r, c)));
            };
            Stored s;
            s.d = number(1);
            s.f = static_cast<std::uint32_t>(number(2));
            if (!rows->cell(r, 3).is_null()) s.n = number(3);
            s.s = driver::cell_display_text(rows->cell(r, 4));
            s.k = std::stoll(driver::cell_display_text(rows->cell(r, 5)));
            out[static_cast<std::uint32_t>(number(0))] = s;
        }
        return out;
    }

    const std::string table_ = own_table("float_import");
    std::string path_;
    std::atomic<bool> cancel_{false};
    std::uint64_t cancel_at_ = 0;  // the progress at which to cancel; 0: never
};

TEST_F(FloatImport, EveryFloatIsStoredAsItCame) {
    const std::vector<Line> lines = awkward_lines();
    auto summary = import(lines, {"-7"}, {});
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, lines.size());
    EXPECT_EQ(summary->skipped, 0u);
    const auto back = stored();
    ASSERT_EQ(back.size(), lines.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Stored& s = back.at(static_cast<std::uint32_t>(i + 1));
        const Line& l = lines[i];
        if (s.d != l.d_bits || s.f != l.f_bits || s.n != l.n_bits) {
            if (++wrong <= 5)
                ADD_FAILURE() << "line " << i + 2 << ": " << l.d << " came back as bits "
                              << std::hex << s.d << " (Float32 " << s.f << ")";
        }
    }
    EXPECT_EQ(wrong, 0u);
    const auto last = static_cast<std::uint32_t>(lines.size());
    EXPECT_EQ(back.at(last - 2).s, "");
    EXPECT_EQ(back.at(last - 1).s, "NULL");
    EXPECT_EQ(back.at(last).s, "it's a \\ {p1:String}\ttab, \"quoted\"\nline");
    EXPECT_EQ(back.at(1).k, -7);
}

TEST_F(FloatImport, NanAndTextsTheServerReadsStayFloats) {
    std::vector<Line> lines = {line_of(1.5), line_of(2.5), line_of(3.5)};
    lines[0].d = "nan";
    lines[1].d = "-inf";
    lines[2].d = "1e400";  // beyond the doubles: the server's infinity
    auto summary = import(lines, {}, {});
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 3u);
    const auto back = stored();
    ASSERT_EQ(back.size(), 3u);
    EXPECT_TRUE(std::isnan(std::bit_cast<double>(back.at(1).d)));
    EXPECT_EQ(std::bit_cast<double>(back.at(2).d), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(std::bit_cast<double>(back.at(3).d), std::numeric_limits<double>::infinity());
}

// Bad rows among 2,500: the server refuses "x" in the Float64 and Int32 columns; the import
// refuses an empty float and a row too long to send its floats exactly itself. Skipping writes
// every other row exactly and names each bad line; stopping fails with the server's text.
TEST_F(FloatImport, BadRowsAreSkippedByTheirLinesOrStopTheImport) {
    std::vector<Line> lines;
    for (int i = 1; i <= 2500; ++i) lines.push_back(line_of(i / 7.0));
    std::vector<std::string> k(lines.size(), "1");
    lines[9].d = "x";    // item 10
    k[1499] = "x";       // item 1500
    lines[2199].f = "";  // item 2200: unquoted, so NULL for a non-Nullable Float32
    // Item 6 is too long for the buffer the server reads expressions in; item 101 fits it.
    lines[5].s = std::string(500 * 1024, 'a');
    lines[100].s = std::string(400 * 1024, 'b');
    driver::ImportOptions skip;
    skip.skip_failed_rows = true;
    std::vector<std::uint64_t> seen;
    auto summary = import(lines, k, skip, &seen);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->written, 2496u);
    EXPECT_EQ(summary->skipped, 4u);
    // A row the server refuses is found once its statement fails: by line, not in order.
    std::map<std::uint64_t, std::string> failed;
    for (const auto& failure : summary->failures) failed[failure.line] = failure.message;
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_NE(failed[6].find("too long"), std::string::npos) << failed[6];
    EXPECT_NE(failed[10].find("Code: "), std::string::npos) << failed[10];
    EXPECT_NE(failed[1500].find("Code: "), std::string::npos) << failed[1500];
    EXPECT_TRUE(failed.contains(2200));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 2500u);
    const auto back = stored();
    ASSERT_EQ(back.size(), 2496u);
    EXPECT_EQ(back.at(101).s, lines[100].s);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == 5 || i == 9 || i == 1499 || i == 2199) {
            EXPECT_FALSE(back.contains(static_cast<std::uint32_t>(i + 1)));
            continue;
        }
        const Stored& s = back.at(static_cast<std::uint32_t>(i + 1));
        EXPECT_EQ(s.d, lines[i].d_bits) << "line " << i + 2;
    }

    run("TRUNCATE TABLE " + table_);
    auto stopped = import(lines, k, {});
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.error().display().find("too long"), std::string::npos)
        << stopped.error().display();
    lines[5].s = "t";
    run("TRUNCATE TABLE " + table_);
    stopped = import(lines, k, {});
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.error().display().find("Code: "), std::string::npos)
        << stopped.error().display();
}

// A cancel asked at the first progress ends the import there: skipping, with the rows written so
// far counted; stopping, as a failure.
TEST_F(FloatImport, ACancelEndsTheImportBetweenStatements) {
    std::vector<Line> lines;
    for (int i = 1; i <= 3000; ++i) lines.push_back(line_of(i / 7.0));
    cancel_at_ = 1;
    driver::ImportOptions skip;
    skip.skip_failed_rows = true;
    auto summary = import(lines, {}, skip);
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_TRUE(summary->cancelled);
    EXPECT_EQ(summary->written, 1000u);
    EXPECT_EQ(stored().size(), 1000u);

    cancel_ = false;
    auto failed = import(lines, {}, {});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is_cancelled());
}

}  // namespace
}  // namespace velmo::db::clickhouse
