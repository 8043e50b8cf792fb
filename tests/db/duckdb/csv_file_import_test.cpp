// A CSV file imported through DuckDB's own reader gives the rows, the errors and the outcome of the
// same file through the import's decoder and batches; files the engine would read otherwise go
// through the batches.

#include "db/duckdb/csv_file_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/driver/sql_dialect.h"
#include "duckdb_fixture.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace velmo::db::duckdb {
namespace {

namespace csv = transfer::csv_import;
using driver::ImportOptions;
using testing::DuckDbFixture;

struct FileCase {
    const char* name;
    std::string bytes;
    bool engine_reads;  // the engine's reader imports it, no row pulled from the decoder
    csv::CsvParseOptions options = {};
    std::vector<std::size_t> sources = {0, 1, 2};
    ImportOptions import = {};
    // The table's columns, what runs before them, its old row and the query of one text telling
    // its rows after the import ("$t" stands for the table's name).
    std::string table = "a INTEGER, b VARCHAR, c VARCHAR";
    std::string setup = "";
    std::string old_row = "(a, b, c) VALUES (-1, 'old', NULL)";
    std::string listing =
        "SELECT string_agg(coalesce(a::VARCHAR, '<null>') || '|' || coalesce(b::VARCHAR, "
        "'<null>') || '|' || coalesce(c::VARCHAR, '<null>'), chr(10) ORDER BY rowid) FROM $t";
};

std::string with_table(std::string text, const std::string& table) {
    for (std::size_t at; (at = text.find("$t")) != std::string::npos;) text.replace(at, 2, table);
    return text;
}

// How an import ended: its summary or error, the last progress told, and the table's rows.
struct Outcome {
    std::string result;
    std::uint64_t last_progress = 0;
    std::uint64_t most_progress = 0;
    std::string rows;

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

class DuckDbCsvFileImportTest : public DuckDbFixture {
  protected:
    std::string write_file(const FileCase& c) {
        const std::filesystem::path path = folder_ / (std::string(c.name) + ".csv");
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << c.bytes;
        return path.string();
    }

    // Imports the file into `table` (emptied and holding one old row first), with the source the
    // application gives DuckDB, or with the decoder's rows alone. `pulls` counts the rows asked
    // for.
    Outcome import(const FileCase& c, const std::string& table, bool engine, int& pulls,
                   bool stop_at_once = false) {
        run("DROP TABLE IF EXISTS " + table + "; " + with_table(c.setup, table) + " CREATE TABLE " +
            table + " (" + with_table(c.table, table) + "); INSERT INTO " + table + " " +
            c.old_row);
        const std::string path = write_file(c);
        auto rows = csv::open_rows(path, c.options, c.sources, {},
                                   std::make_shared<std::atomic<std::uint64_t>>(0));
        EXPECT_TRUE(rows) << c.name;
        if (!rows) return {};
        auto inner = std::make_shared<driver::RowSource>(
            engine ? csv::import_source(std::move(*rows), driver::kDialectDuckDb)
                   : csv::read_ahead(std::move(*rows)));
        driver::RowSource counted(
            [inner, &pulls] {
                ++pulls;
                return (*inner)();
            },
            [inner](std::vector<driver::RowSource::Row>&& done) {
                inner->give_back(std::move(done));
            });
        if (const auto& origin = inner->origin()) counted.set_origin(*origin);
        Outcome outcome;
        std::atomic<bool> cancel{stop_at_once};
        auto summary = driver_->import_rows(
            "main", table, {"a", "b", "c"}, std::move(counted), c.import,
            [&](std::uint64_t done) {
                outcome.last_progress = done;
                outcome.most_progress = std::max(outcome.most_progress, done);
            },
            cancel);
        if (summary) {
            outcome.result = "written " + std::to_string(summary->written) + ", skipped " +
                             std::to_string(summary->skipped);
            for (const auto& failure : summary->failures)
                outcome.result += "; " + std::to_string(failure.line) + ": " + failure.message;
        } else {
            outcome.result =
                summary.error().is_cancelled() ? "cancelled" : summary.error().display();
        }
        const auto listed = query(with_table(c.listing, table));
        if (listed.row_count() == 1 && !listed.cell(0, 0).is_null())
            outcome.rows = std::string(listed.cell(0, 0).payload());
        return outcome;
    }

    // The file imported through the batches and with the source the application gives DuckDB
    // ends the same, and the engine's reader imports it where the case says so.
    void expect_same_import(const FileCase& c) {
        int batch_pulls = 0, engine_pulls = 0;
        const Outcome batches = import(c, "batches", false, batch_pulls);
        const Outcome engine = import(c, "engine", true, engine_pulls);
        EXPECT_EQ(engine.result, batches.result) << c.name;
        EXPECT_EQ(engine.rows, batches.rows) << c.name;
        EXPECT_EQ(engine.last_progress, batches.last_progress) << c.name;
        // Told while the engine reads: never more rows than it writes.
        if (engine.result.starts_with("written ")) {
            EXPECT_LE(engine.most_progress, engine.last_progress) << c.name;
        }
        EXPECT_EQ(engine_pulls == 0, c.engine_reads) << c.name << ": " << engine.result;
        EXPECT_GT(batch_pulls, 0) << c.name;
    }
};

TEST_F(DuckDbCsvFileImportTest, TheEnginesReaderGivesTheDecodersRows) {
    const csv::CsvParseOptions no_header{.has_header = false};
    const csv::CsvParseOptions empty_kept{.empty_as_null = false};
    const csv::CsvParseOptions no_null_words{.null_text_as_null = false};
    const csv::CsvParseOptions semicolon{.delimiter = U';'};
    const csv::CsvParseOptions tab{.delimiter = U'\t'};
    const csv::CsvParseOptions latin{.encoding = 10};
    ImportOptions empty_first;
    empty_first.empty_first = true;
    ImportOptions skip;
    skip.skip_failed_rows = true;
    ImportOptions update;
    update.conflict.value = driver::ConflictPolicy::Update{{"a"}};
    // Enough rows that the engine reads the file on several threads.
    std::string many = "a,b,c\n";
    for (int i = 1; i <= 1000000; ++i)
        many += std::to_string(i) + ",\"row, " + std::to_string(i) + "\",x\n";
    std::string quoted_breaks = "a,b,c\n";
    for (int i = 1; i <= 1000000; ++i)
        quoted_breaks += std::to_string(i) + ",\"row\n" + std::to_string(i) + "\",x\n";
    const FileCase cases[] = {
        {"quotes", "a,b,c\n1,\"x, y\",\"say:\"\"hi\"\"\"\n2,ab\"c,a\"\"b\n3,\"\",\n", true},
        {"newlines_in_quotes", "a,b,c\n1,\"one\ntwo\",x\n2,\"\n\",\"\"\"\n\"\"\"\n", true},
        {"crlf", "a,b,c\r\n1,\"x\r\ny\",z\r\n2,q,r\r\n", true},
        {"cr", "a,b,c\r1,\"x\ry\",z\r2,q,r", true},
        {"nulls", "a,b,c\n1,NULL,\"NULL\"\n2,,\"\"\nNULL,null,Null\n", true},
        {"empty_as_null", "a,b,c\n1,NULL,\"NULL\"\n2,,\"\"\n,\"\",x\n", true},
        {"empty_kept", "a,b,c\n1,NULL,\"NULL\"\n2,,\"\"\n", true, empty_kept},
        {"no_null_words", "a,b,c\n1,NULL,\"NULL\"\n2,,\"\"\n", true, no_null_words},
        {"bom",
         "\xEF\xBB\xBF"
         "a,b,c\n1,\xC3\xA9t\xC3\xA9,\"\xE2\x82\xAC\"\n",
         true},
        {"no_header", "1,x,y\n2,z,w\n", true, no_header},
        {"bom_no_header",
         "\xEF\xBB\xBF"
         "1,x,y\n",
         true, no_header},
        {"blank_lines", "a,b,c\n1,x,y\n\n2,z,w\n\n\n", true},
        {"spaces_kept", "a,b,c\n1,  x  ,\ty\t\n", true},
        {"semicolon", "a;b;c\n1;\"x;y\";z,w\n", true, semicolon},
        {"tab", "a\tb\tc\n1\t\"x\ty\"\tz\n", true, tab},
        {"mapping", "c,skip,a,b\nz,-,1,x\n", true, {}, {2, 3, 0}},
        {"header_only", "a,b,c\n", true},
        {"header_over_two_lines", "a,\"b\nb\",\"c,c\"\n1,x,y\n", true},
        {"no_final_line_break", "a,b,c\n1,x,y", true},
        {"emptied_first", "a,b,c\n1,x,y\n", true, {}, {0, 1, 2}, empty_first},
        // The decoder's own failures and the engine's casts fail as the batches fail.
        {"short_row", "a,b,c\n1,x,y\n2,z\n3,u,v\n", false},
        {"long_row", "a,b,c\n1,x,y,extra\n", false},
        {"header_wider", "a,b,c,d\n1,x,y\n", false},
        {"not_an_integer", "a,b,c\n1,x,y\nnope,z,w\n", false},
        {"not_utf8", "a,b,c\n1,x,y\n2,\xFF,w\n", false},
        {"unclosed_quote", "a,b,c\n1,x,\"open\n", false},
        {"text_after_closing_quote", "a,b,c\n1,\"ab\"cd,y\n", false},
        // Files the engine reads otherwise, left to the batches.
        {"space_before_quote", "a,b,c\n1, \"x\" ,y\n", false},
        {"space_beside_quote_inside_quotes", "a,b,c\n1,\"say \"\"hi\"\"\",y\n", false},
        {"blank_first_line", "\na,b,c\n1,x,y\n", false},
        {"mixed_line_breaks", "a,\"b\r\nb\",c\n1,x,y\n2,z,w\n", false},
        {"lone_cr_in_lf_file", "a,b,c\n1,\"x\ry\",z\n", false},
        {"nul_byte", std::string("a,b,c\n1,x\0y,z\n", 14), false},
        {"utf16_bom",
         std::string("\xFF\xFE"
                     "a\0,\0b\0,\0c\0\n\0"
                     "1\0,\0x\0,\0y\0\n\0",
                     26),
         false},
        {"other_encoding", "a,b,c\n1,\xE9,y\n", false, latin},
        {"one_column", "a\n1\n", false, {}, {0, 0, 0}},
        {"skip_mode", "a,b,c\n1,x,y\nnope,z,w\n", false, {}, {0, 1, 2}, skip},
        {"update_policy", "a,b,c\n1,x,y\n", false, {}, {0, 1, 2}, update},
        // A folder named as a partition of the engine's own column names.
        {"c2=folder/partition_named_folder", "a,b,c\n1,x,y\n", true},
        // Records of quoted values over two lines each, the engine's progress told meanwhile.
        {"many_quoted_line_breaks",
         quoted_breaks,
         true,
         {},
         {0, 1, 2},
         {},
         "a INTEGER, b VARCHAR, c VARCHAR",
         "",
         "(a, b, c) VALUES (-1, 'old', NULL)",
         "SELECT count(*) || ' rows, ' || count(*) FILTER (WHERE a <> rowid OR b <> 'row' || "
         "chr(10) || a) || ' otherwise' FROM $t"},
        // The time of the transaction, the same for every row in any order.
        {"stamped_with_the_time",
         "a,b,c\n1,x,y\n2,z,w\n",
         true,
         {},
         {0, 1, 2},
         {},
         "a INTEGER, b VARCHAR, c VARCHAR, t TIMESTAMPTZ DEFAULT now(), d DATE DEFAULT today(), "
         "s TIMESTAMPTZ DEFAULT current_timestamp"},
        // Numbers that a sequence gives the rows as they are written, in the file's order.
        {"numbered_by_a_sequence",
         many,
         false,
         {},
         {0, 1, 2},
         {},
         "id BIGINT DEFAULT nextval('$t_ids'), a INTEGER, b VARCHAR, c VARCHAR",
         "CREATE OR REPLACE SEQUENCE $t_ids;",
         "(a, b, c) VALUES (-1, 'old', NULL)",
         "SELECT count(*) || ' rows, ' || count(*) FILTER (WHERE id <> a + 1) || ' out of order, "
         "' || count(*) FILTER (WHERE a <> rowid) || ' moved' FROM $t WHERE a > 0"},
    };
    for (const FileCase& c : cases) expect_same_import(c);
}

// A stop keeps nothing, the emptying included, as with the batches.
TEST_F(DuckDbCsvFileImportTest, AStopDuringTheEnginesReadKeepsNothing) {
    std::string bytes = "a,b,c\n";
    for (int i = 0; i < 20000; ++i)
        bytes += std::to_string(i) + ",\"row, " + std::to_string(i) + "\",x\n";
    ImportOptions empty_first;
    empty_first.empty_first = true;
    const FileCase c{"stopped", bytes, true, {}, {0, 1, 2}, empty_first};
    int batch_pulls = 0, engine_pulls = 0;
    const Outcome batches = import(c, "batches", false, batch_pulls, true);
    const Outcome engine = import(c, "engine", true, engine_pulls, true);
    EXPECT_EQ(batches.result, "cancelled");
    EXPECT_EQ(engine.result, "cancelled");
    EXPECT_EQ(engine.rows, "-1|old|<null>");
    EXPECT_EQ(engine.rows, batches.rows);
    EXPECT_EQ(engine_pulls, 0);
}

// The scan reads the file in blocks of 1 MiB: a line break or a quote and a space split between two
// blocks are judged as one.
TEST_F(DuckDbCsvFileImportTest, TheScanReadsPairsAcrossItsBlocks) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::string end;       // its first byte the last of the first block
        std::string line_end;  // of the lines before
        std::optional<std::uint64_t> lines;
    };
    const Case cases[] = {
        {"crlf_split", "\r\n2,y\r\n", "\r\n", 3},
        {"lone_cr_split", "\rz\n2,y\n", "\n", std::nullopt},
        {"cr_at_the_end", "\r", "\n", std::nullopt},
        {"lf", "\n2,y\n", "\n", 3},
        {"no_final_break", "z", "\n", 2},
        {"space_then_quote", " \"q\"\n", "\n", std::nullopt},
        {"quote_then_space", "\" \n", "\n", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string bytes = "a,b" + c.line_end + "1,";
        bytes.append(kBlock - 1 - bytes.size(), 'x');
        bytes += c.end;
        if (std::string(c.name) == "quote_then_space") bytes.replace(bytes.find(",x") + 1, 1, "\"");
        const std::string path = (folder_ / (std::string(c.name) + ".csv")).string();
        std::ofstream(path, std::ios::binary) << bytes;
        const auto scan = scan_csv_file(path);
        EXPECT_EQ(scan.has_value(), c.lines.has_value()) << c.name;
        if (scan && c.lines) {
            EXPECT_EQ(scan->lines, *c.lines) << c.name;
            EXPECT_EQ(scan->size, bytes.size()) << c.name;
        }
    }
}

// The scan counts records for the progress: a line break inside quotes or after a blank line ends
// none.
TEST_F(DuckDbCsvFileImportTest, TheScanCountsTheRecords) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t records;
    };
    const Case cases[] = {
        {"lf", "a,\"b\nb\"\n1,\"x\ny\"\n2,\"p\n\nq\"\n", 3},
        {"crlf", "a,b\r\n1,\"x\r\ny\"\r\n2,z", 3},
        {"cr", "a,b\r1,\"x\ry\"\r", 2},
        {"escaped_quotes", "a,b\n1,\"say:\"\"hi\"\"\nthere\"\n", 2},
        {"over_two_blocks", "a,b\n1,\"" + std::string(kBlock, 'x') + "\ny\"\n2,z\n", 3},
        {"blank_lines", "a,b\n1,x\n\n\n2,y\n\n", 3},
        {"blank_lines_crlf", "a,b\r\n\r\n1,x\r\n\r\n", 2},
        {"blank_lines_cr", "a,b\r\r1,x\r\r", 2},
        {"blank_line_after_a_block", "a,b\n1," + std::string(kBlock - 7, 'x') + "\n\n2,y\n", 3},
        {"blank_crlf_line_over_two_blocks",
         "a,b\r\n1," + std::string(kBlock - 9, 'x') + "\r\n\r\n2,y\r\n", 3},
        {"blank_crlf_line_split_by_a_block",
         "a,b\r\n1," + std::string(kBlock - 10, 'x') + "\r\n\r\n2,y\r\n", 3},
        // A quote inside an unquoted value leaves one open: every line counts.
        {"quote_left_open", "a,b\n1,5'10\"\n2,y\n", 3},
    };
    for (const Case& c : cases) {
        const std::string path = (folder_ / (std::string(c.name) + ".csv")).string();
        std::ofstream(path, std::ios::binary) << c.bytes;
        const auto scan = scan_csv_file(path);
        EXPECT_TRUE(scan) << c.name;
        if (scan) {
            EXPECT_EQ(scan->lines, c.records) << c.name;
        }
    }
}

// A stop during the scan, which reads the whole file before the engine reads it again, ends it
// at its next block instead of after the file.
TEST_F(DuckDbCsvFileImportTest, AStopEndsTheScan) {
    std::string bytes = "a,b\n";
    while (bytes.size() < (std::size_t{3} << 20)) bytes += "1,x\n";
    const std::string path = (folder_ / "stopped_scan.csv").string();
    std::ofstream(path, std::ios::binary) << bytes;
    std::atomic<bool> stop{false};
    EXPECT_TRUE(scan_csv_file(path, &stop));
    stop = true;
    EXPECT_FALSE(scan_csv_file(path, &stop));
}

}  // namespace
}  // namespace velmo::db::duckdb
