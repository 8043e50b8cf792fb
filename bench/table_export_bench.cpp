// Exporting a 1,000,000-row x 5-column table to a CSV file, streamed from the driver in batches:
// from SQLite beside the sqlite3 command-line tool writing the same rows as CSV to a file, and from
// the PostgreSQL test server (VELMO_TEST_PG_* of servers.env) beside psql's \copy of the same
// query to a CSV file, in the same run. The peak memory shows that the table is never held whole.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>
#include <string>

#include "db/sqlite/sqlite_driver.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/export_dialog/table_export.h"

namespace {

constexpr double kCells = 1'000'000.0 * 5;

// One export of the whole table as CSV; true when every row was written.
bool exports_every_row(const velmo::ui::export_dialog::TableSource& source,
                       const std::filesystem::path& target) {
    using namespace velmo::ui::export_dialog;
    std::atomic<std::uint64_t> progress{0};
    std::atomic<bool> cancel{false};
    const auto outcome = write_table_export(source, velmo::transfer::ExportFormat{}, false, target, progress, cancel);
    const auto* done = std::get_if<velmo::transfer::outcome::Done>(&outcome);
    return done != nullptr && done->rows == 1'000'000;
}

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
    const auto run = [&] { return exports_every_row(source, target); };
    const std::string tool = "sqlite3 -csv -header " + velmo::bench::shell_word(path) + " ";
    velmo::bench::compare_reads(state, kCells, run,
                                tool + velmo::bench::shell_word("SELECT * FROM t") + " > " +
                                    velmo::bench::shell_word((folder.path() / "tool.csv").string()),
                                tool + velmo::bench::shell_word("SELECT * FROM t LIMIT 0") + " > /dev/null");
}

BENCHMARK(BM_SqliteTableExportBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr const char* kPostgresTable = "velmo_bench_export_1m";

void BM_PostgresTableExportBesidePsqlCopy(benchmark::State& state) {
    using namespace velmo::ui::export_dialog;
    auto driver = postgres_bench_table(
        kPostgresTable, 1'000'000,
        {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), "
                     "b bool)",
                     kPostgresTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, 1000000) g",
                     kPostgresTable)});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const TableSource source{"public", kPostgresTable,
                             [driver]() -> std::expected<velmo::storage::DriverHandle, std::string> {
                                 return velmo::storage::DriverHandle(driver);
                             },
                             1};
    const auto target = folder.path() / "velmo.csv";
    const auto run = [&] { return exports_every_row(source, target); };
    const auto psql = [](const std::string& meta) {
        return fmt::format("psql -X -At {} -c {} > /dev/null",
                           velmo::bench::shell_word(fmt::format(
                               "host={} port={} user={} dbname={} sslmode=disable",
                               bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                               bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
                           velmo::bench::shell_word(meta));
    };
    const auto copy = [&](const std::string& query, const std::string& file) {
        return psql(fmt::format("\\copy ({}) to '{}' csv header", query, file));
    };
    velmo::bench::compare_reads(
        state, kCells, run,
        copy(fmt::format("SELECT * FROM {}", kPostgresTable), (folder.path() / "psql.csv").string()),
        copy(fmt::format("SELECT * FROM {} LIMIT 0", kPostgresTable), "/dev/null"),
        {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresTableExportBesidePsqlCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
