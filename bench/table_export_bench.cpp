// Exporting a 1,000,000-row x 5-column SQLite table to a CSV file, streamed from the driver in
// batches, beside the sqlite3 command-line tool writing the same rows as CSV to a file in the same
// run. The peak memory shows that the table is never held whole.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "db/sqlite/sqlite_driver.h"
#include "read_compare.h"
#include "ui/export_dialog/table_export.h"

namespace {

constexpr double kCells = 1'000'000.0 * 5;

bool create_database(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const bool made =
        sqlite3_exec(db,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at TEXT);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 1000000) "
                     "INSERT INTO t SELECT i, i * 7, i * 0.25, 'customer, ' || (i % 1000), "
                     "'2024-05-17 10:22:31' FROM s",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

void BM_SqliteTableExportBesideCli(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "export.db").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const TableSource source{"main", "t",
                             [path]() -> std::expected<velmo::storage::DriverHandle, std::string> {
                                 auto driver = velmo::db::sqlite::SqliteDriver::create(path);
                                 if (!driver) return std::unexpected(driver.error().display());
                                 return velmo::storage::DriverHandle(std::move(*driver));
                             },
                             2};
    const auto target = folder.path() / "velmo.csv";
    const auto run = [&] {
        std::atomic<std::uint64_t> progress{0};
        std::atomic<bool> cancel{false};
        const auto outcome = write_table_export(source, velmo::transfer::ExportFormat{}, false, target, progress, cancel);
        const auto* done = std::get_if<velmo::transfer::outcome::Done>(&outcome);
        return done != nullptr && done->rows == 1'000'000;
    };
    const std::string tool = "sqlite3 -csv -header " + velmo::bench::shell_word(path) + " ";
    velmo::bench::compare_reads(state, kCells, run,
                                tool + velmo::bench::shell_word("SELECT * FROM t") + " > " +
                                    velmo::bench::shell_word((folder.path() / "tool.csv").string()),
                                tool + velmo::bench::shell_word("SELECT * FROM t LIMIT 0") + " > /dev/null");
}

BENCHMARK(BM_SqliteTableExportBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
