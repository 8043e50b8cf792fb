// Importing a CSV file of 1,000,000 rows x 10 columns (about 100 MB of UTF-8; the rows may be set,
// as below) into an existing table, beside each engine's own loader. Both sides are whole processes
// started for each run, alternated five times, medians and Velmo / peer printed: each empties the
// table with the same DELETE and then loads the file in one transaction. Velmo's side is this
// program started again with --side: it opens the driver as the application does and runs the CSV
// import in stop mode with "Empty table before import", with the row source the application gives
// that engine (the file streams through the decoder, read ahead on a thread of its own, and the
// driver's batches, so the peak memory stays that of a batch or two; DuckDB reads this file with
// its own CSV reader on all of its threads, as the application has it do). The peers: sqlite3's
// .import, psql's \copy, mariadb's LOAD DATA LOCAL INFILE and DuckDB's own CSV reader (COPY FROM,
// in a plain C program on the same library: no DuckDB CLI here). The PostgreSQL and MariaDB runs
// need the VELMO_TEST_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "db/duckdb/duckdb_driver.h"
#include "db/mysql/driver.h"
#include "db/sqlite/sqlite_driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "transfer/csv_import/decode.h"
#include "transfer/csv_import/read_ahead.h"
#include "transfer/csv_import/rows.h"

namespace {

namespace csv = velmo::transfer::csv_import;
using velmo::db::driver::Driver;

// Fewer rows suit a machine whose servers are short of disk.
const std::uint64_t kRows = [] {
    const std::string text = bench_env("VELMO_BENCH_IMPORT_ROWS");
    return text.empty() ? std::uint64_t{1'000'000} : std::strtoull(text.c_str(), nullptr, 10);
}();
const double kCells = static_cast<double>(kRows) * 10.0;
constexpr const char* kColumns[] = {"id", "n",    "r",    "name", "city",
                                    "at", "code", "flag", "note", "total"};

// The benchmark's file, written once per run folder: a header and kRows records of ten fields,
// some quoted with a delimiter inside.
std::string write_file(const std::filesystem::path& folder) {
    const auto path = folder / "rows.csv";
    std::ofstream out(path, std::ios::binary);
    std::string line;
    for (std::size_t i = 0; i < std::size(kColumns); ++i)
        line += (i ? "," : "") + std::string(kColumns[i]);
    out << line << '\n';
    for (std::uint64_t i = 1; i <= kRows; ++i) {
        out << i << ',' << i * 7 << ',' << static_cast<double>(i) * 0.25 << ",\"customer, "
            << i % 1000 << "\",Amsterdam,"
            << "2024-05-17 10:22:31,C" << i % 97 << ',' << (i % 2 ? "true" : "false")
            << ",a note of the row," << i % 10000 << ".50\n";
    }
    return path.string();
}

// The file, written once for the whole run into a folder that outlives every benchmark.
const std::string& shared_file() {
    static const velmo::bench::RunFolder folder;
    static const std::string path = write_file(folder.path());
    return path;
}

std::string table_definition(const std::string& name, const std::string& text_type) {
    std::string sql = "CREATE TABLE " + name + " (id BIGINT PRIMARY KEY";
    for (std::size_t i = 1; i < std::size(kColumns); ++i)
        sql += ", " + std::string(kColumns[i]) + " " + text_type;
    return sql + ")";
}

// One import of the whole file; true when every row was written.
bool imports_every_row(const Driver& driver, const std::string& schema, const std::string& table,
                       const std::string& path) {
    std::vector<std::size_t> sources;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        sources.push_back(i);
        names.emplace_back(kColumns[i]);
    }
    auto rows =
        csv::open_rows(path, {}, sources, {}, std::make_shared<std::atomic<std::uint64_t>>(0));
    if (!rows) return false;
    velmo::db::driver::ImportOptions options;
    options.empty_first = true;
    std::atomic<bool> cancel{false};
    auto summary = driver.import_rows(schema, table, names,
                                      csv::import_source(std::move(*rows), driver.dialect()),
                                      options, {}, cancel);
    return summary && summary->written == kRows;
}

// Velmo's side of a run: this program started again with the engine, the file and (SQLite,
// DuckDB) the database file.
std::string velmo_import(const std::string& engine, const std::string& file,
                         const std::string& database = "-") {
    return velmo::bench::side_command({engine, file, database});
}

constexpr const char* kServerTable = "velmo_bench_import_1m";

// One import in a process of its own; 0 when every row was written.
int import_child(std::string_view engine, const std::string& file, const std::string& database) {
    if (engine == "sqlite") {
        auto driver = velmo::db::sqlite::SqliteDriver::create(database);
        return driver && imports_every_row(**driver, "main", "t", file) ? 0 : 1;
    }
    if (engine == "duckdb") {
        auto driver = velmo::db::duckdb::DuckDbDriver::create(database, false);
        return driver && imports_every_row(**driver, "main", "t", file) ? 0 : 1;
    }
    if (engine == "postgres") {
        auto driver = velmo::db::postgres::connect(postgres_bench_settings());
        return driver && imports_every_row(**driver, "public", kServerTable, file) ? 0 : 1;
    }
    if (engine == "mariadb") {
        auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
        return driver && imports_every_row(**driver, bench_env("VELMO_TEST_MARIADB_DATABASE"),
                                           kServerTable, file)
                   ? 0
                   : 1;
    }
    return 2;
}

void BM_SqliteCsvImportBesideCli(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string& file = shared_file();
    const std::string db = (folder.path() / "import.db").string();
    sqlite3* handle = nullptr;
    const bool made = sqlite3_open(db.c_str(), &handle) == SQLITE_OK &&
                      sqlite3_exec(handle, table_definition("t", "TEXT").c_str(), nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
    sqlite3_close(handle);
    if (!made) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    // .import runs its inserts in one transaction; the DELETE goes in the same one.
    const std::string tool = "sqlite3 " + velmo::bench::shell_word(db) + " ";
    velmo::bench::compare_processes(
        state, kCells, velmo_import("sqlite", file, db),
        tool + velmo::bench::shell_word("BEGIN") + " 'DELETE FROM t' " +
            velmo::bench::shell_word(".import --csv --skip 1 " + file + " t") + " 'COMMIT'");
}

BENCHMARK(BM_SqliteCsvImportBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_PostgresCsvImportBesidePsqlCopy(benchmark::State& state) {
    const std::string& file = shared_file();
    auto driver = postgres_bench_table(kServerTable, 0, {table_definition(kServerTable, "text")});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const std::string connection = velmo::bench::shell_word(
        fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                    bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                    bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE")));
    // One transaction holding the DELETE and the copy, as the import's stop mode runs them.
    velmo::bench::compare_processes(
        state, kCells, velmo_import("postgres", file),
        fmt::format("{} -X -q -1 {} -c {} -c {} > /dev/null",
                    velmo::bench::postgres_command("psql"), connection,
                    velmo::bench::shell_word(fmt::format("DELETE FROM {}", kServerTable)),
                    velmo::bench::shell_word(
                        fmt::format("\\copy {} FROM '{}' CSV HEADER", kServerTable, file))),
        {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresCsvImportBesidePsqlCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_MariaDbCsvImportBesideLoadData(benchmark::State& state) {
    const std::string& file = shared_file();
    auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!driver) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    (void)(*driver)->execute(std::nullopt, fmt::format("DROP TABLE IF EXISTS {}", kServerTable), 0);
    // UTF-8 like the file, so neither side converts the texts to another character set.
    (void)(*driver)->execute(
        std::nullopt,
        table_definition(kServerTable, "VARCHAR(64)") + " ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
        0);
    const std::string client =
        fmt::format("mariadb --no-defaults --skip-ssl --local-infile=1 -h {} -P {} -u {} {} -e ",
                    bench_env("VELMO_TEST_MARIADB_HOST"), bench_env("VELMO_TEST_MARIADB_PORT"),
                    bench_env("VELMO_TEST_MARIADB_USER"), bench_env("VELMO_TEST_MARIADB_DATABASE"));
    velmo::bench::compare_processes(
        state, kCells, velmo_import("mariadb", file),
        client + velmo::bench::shell_word(fmt::format(
                     "START TRANSACTION; DELETE FROM {0}; LOAD DATA LOCAL INFILE '{1}' INTO "
                     "TABLE {0} CHARACTER SET utf8mb4 FIELDS TERMINATED BY ',' "
                     "OPTIONALLY ENCLOSED BY '\"' IGNORE 1 LINES; COMMIT",
                     kServerTable, file)),
        {"MYSQL_PWD=" + bench_env("VELMO_TEST_MARIADB_PASSWORD")});
}

BENCHMARK(BM_MariaDbCsvImportBesideLoadData)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// DuckDB with typed columns, so both sides cast every text as they write it.
void BM_DuckDbCsvImportBesideCopy(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string& file = shared_file();
    const std::string ours = (folder.path() / "import.duckdb").string();
    const std::string peer = (folder.path() / "peer.duckdb").string();
    const std::string definition =
        "CREATE TABLE t (id BIGINT PRIMARY KEY, n BIGINT, r DOUBLE, name VARCHAR, city VARCHAR, "
        "\"at\" TIMESTAMP, code VARCHAR, flag BOOLEAN, note VARCHAR, total DECIMAL(10,2))";
    const auto loop_on = [&](const std::string& database, const std::string& sql) {
        return std::string(VELMO_DUCKDB_FETCH_LOOP) + " " + velmo::bench::shell_word(database) +
               " " + velmo::bench::shell_word(sql) + " > /dev/null";
    };
    // Both files are made by the engine itself (the driver opens existing files only).
    double seconds = 0, peak = 0;
    const bool made = velmo::bench::run_child(loop_on(peer, definition), {}, &seconds, &peak) &&
                      velmo::bench::run_child(loop_on(ours, definition), {}, &seconds, &peak);
    if (!made) {
        state.SkipWithError("could not create the benchmark databases");
        return;
    }
    velmo::bench::compare_processes(
        state, kCells, velmo_import("duckdb", file, ours),
        loop_on(peer,
                fmt::format("BEGIN; DELETE FROM t; COPY t FROM '{}' (HEADER); COMMIT", file)));
}

BENCHMARK(BM_DuckDbCsvImportBesideCopy)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The preview of a large file reads only its first records.
void BM_CsvPreviewOfALargeFile(benchmark::State& state) {
    const std::string& file = shared_file();
    for (auto _ : state) {
        auto preview = csv::read_preview(file, {}, 100);
        if (!preview || preview->rows.size() != 100) state.SkipWithError("the preview failed");
    }
}

BENCHMARK(BM_CsvPreviewOfALargeFile)->Unit(benchmark::kMillisecond);

}  // namespace

// With --side ENGINE FILE DATABASE, one import as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 3 ? import_child(args[0], args[1], args[2]) : 2;
    });
}
