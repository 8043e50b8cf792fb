// An import into a table with a float column on a server that reads float text inexactly stores
// every other value as the same import into the table without it, and no cell changes the
// statement it travels in.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "db/driver/sql_dialect.h"
#include "servers/test_servers.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace velmo::db::clickhouse {
namespace {

namespace csv = transfer::csv_import;

struct Column {
    std::string name, type;
};

class ExactImportValues : public ::testing::Test {
  protected:
    void SetUp() override {
        auto server = test_servers::clickhouse();
        ASSERT_TRUE(server) << server.error();
        ch_ = *server;
        HttpClientSettings s;
        s.host = ch_.host;
        s.port = static_cast<std::uint16_t>(ch_.port);
        s.user = ch_.user;
        s.password = ch_.password;
        auto connected = ClickHouseDriver::connect(s, ch_.database);
        ASSERT_TRUE(connected) << connected.error().display();
        driver_ = *connected;
        path_ = (std::filesystem::temp_directory_path() /
                 ("velmo-exact-values-" + std::to_string(::getpid()) + ".csv"))
                    .string();
    }
    void TearDown() override {
        if (driver_)
            for (const char* t : {"exact_values_floats", "exact_values_plain"})
                run(std::string("DROP TABLE IF EXISTS ") + t);
        std::filesystem::remove(path_);
    }

    void run(const std::string& sql) {
        auto done = driver_->execute(ch_.database, sql, 0);
        ASSERT_TRUE(done) << sql << ": " << done.error().display();
    }

    // The rows as the server holds them, each value as its text, in id order.
    std::vector<std::string> stored(const std::string& table, const std::vector<Column>& columns) {
        std::string list;
        for (const Column& c : columns) list += ", toString(" + c.name + ")";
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

    // Imports the CSV lines (each "id,cells…" for the columns) into a table of the columns and,
    // with `with_float`, a Float64 the file fills with 0.5.
    driver::DbResult<driver::ImportSummary> import(const std::vector<Column>& columns,
                                                   const std::vector<std::string>& lines,
                                                   bool with_float, bool skip) {
        const std::string table = with_float ? "exact_values_floats" : "exact_values_plain";
        std::string create = "CREATE TABLE " + table + " (id UInt32";
        for (const Column& c : columns) create += ", " + c.name + " " + c.type;
        if (with_float) create += ", x Float64";
        run("DROP TABLE IF EXISTS " + table);
        run(create + ", dflt String DEFAULT 'kept') ENGINE = MergeTree ORDER BY id");
        std::vector<std::string> names = {"id"};
        std::vector<std::size_t> sources = {0};
        std::string head = "id";
        for (const Column& c : columns) {
            names.push_back(c.name);
            sources.push_back(sources.size());
            head += "," + c.name;
        }
        if (with_float) {
            names.push_back("x");
            sources.push_back(sources.size());
        }
        {
            std::ofstream out(path_, std::ios::binary);
            out << head << (with_float ? ",x\n" : "\n");
            for (const std::string& line : lines) out << line << (with_float ? ",0.5\n" : "\n");
        }
        auto rows = csv::open_rows(path_, {}, sources, {},
                                   std::make_shared<std::atomic<std::uint64_t>>(0));
        EXPECT_TRUE(rows) << rows.error();
        if (!rows) return std::unexpected(driver::DbError::other(rows.error()));
        driver::ImportOptions options;
        options.skip_failed_rows = skip;
        std::atomic<bool> cancel{false};
        return driver_->import_rows(
            ch_.database, table, names,
            csv::import_source(std::move(*rows), driver::kDialectClickHouse), options, {},
            cancel);
    }

    // Both imports with skipping: the same rows stored alike.
    void expect_same(const std::vector<Column>& columns, const std::vector<std::string>& lines) {
        auto plain = import(columns, lines, false, true);
        auto exact = import(columns, lines, true, true);
        ASSERT_TRUE(plain) << plain.error().display();
        ASSERT_TRUE(exact) << exact.error().display();
        std::vector<Column> shown = columns;
        shown.push_back({"dflt", "String"});
        const auto want = stored("exact_values_plain", shown);
        const auto got = stored("exact_values_floats", shown);
        EXPECT_EQ(got, want);
        // The streamed import's counts on this server are not the stored rows': only its rows are.
        EXPECT_EQ(exact->written, got.size());
        EXPECT_EQ(exact->skipped, lines.size() - got.size());
    }

    test_servers::ClickHouseServer ch_;
    std::shared_ptr<ClickHouseDriver> driver_;
    std::string path_;
};

// Cells that would close a quote, start a comment or add an expression if they entered the
// statement as SQL: each is stored as its text or refused, as without the float column.
TEST_F(ExactImportValues, NoCellChangesTheStatement) {
    const std::vector<Column> columns = {{"a", "Array(Int64)"},
                                         {"s", "Array(String)"},
                                         {"t", "String"},
                                         {"p", "Tuple(Int32, String)"}};
    expect_same(columns,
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

}  // namespace
}  // namespace velmo::db::clickhouse
