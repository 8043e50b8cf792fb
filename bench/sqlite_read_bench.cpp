// Reading 1,000,000 rows x 5 columns (an id, a number, a real, a short text, a date text) from a
// SQLite file into one QueryResult, beside the sqlite3 command-line tool reading the same rows to
// /dev/null in the same run. Counters: the tool's seconds, the ratio driver / tool, and the peak
// resident memory of this process and of the tool.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/sqlite/sqlite_driver.h"

namespace {

constexpr const char* kSelect = "SELECT id, n, r, name, at FROM t";

struct BenchFile {
    std::filesystem::path folder;
    std::string path;

    BenchFile() {
        folder = std::filesystem::temp_directory_path() / "velmo-sqlite-read-bench";
        std::filesystem::create_directories(folder);
        path = (folder / "read.db").string();
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at "
                     "DATETIME);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
                     "1000000) INSERT INTO t SELECT i, i * 7, i * 0.25, 'customer ' || (i % 1000),"
                     " '2024-05-17 10:22:31' FROM s",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ~BenchFile() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

double peak_mib(int who) {
    struct rusage usage {};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// Seconds the command-line tool takes for the same rows; negative when it is not installed.
double cli_seconds(const std::string& path) {
    if (std::system("command -v sqlite3 > /dev/null 2>&1") != 0) return -1;
    const std::string command = "sqlite3 '" + path + "' '" + kSelect + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SqliteReadMillionRows(benchmark::State& state) {
    static const BenchFile file;
    auto driver = velmo::db::sqlite::SqliteDriver::create(file.path);
    if (!driver) {
        state.SkipWithError(driver.error().display().c_str());
        return;
    }
    // The tool runs first, while this process is still small: a forked child starts with the
    // parent's resident size, which would otherwise hide the tool's own peak.
    const double cli = cli_seconds(file.path);
    const double cli_peak = peak_mib(RUSAGE_CHILDREN);
    double driver_total = 0;
    std::size_t rows = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = (*driver)->execute(std::nullopt, kSelect, UINT64_MAX);
        driver_total +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!result) {
            state.SkipWithError(result.error().display().c_str());
            return;
        }
        rows = result->first_rows()->row_count();
        benchmark::DoNotOptimize(result);
    }
    const double driver_seconds = driver_total / static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["cli_seconds"] = cli;
    state.counters["ratio_to_cli"] = cli > 0 ? driver_seconds / cli : 0;
    state.counters["peak_rss_mib"] = peak_mib(RUSAGE_SELF);
    state.counters["cli_peak_rss_mib"] = cli_peak;
}

BENCHMARK(BM_SqliteReadMillionRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
