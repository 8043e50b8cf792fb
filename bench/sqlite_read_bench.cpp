// Reading 1,000,000 rows x 5 columns (an id, a number, a real, a short text, a date text) from a
// SQLite file into one QueryResult, beside the sqlite3 command-line tool reading the same rows to
// /dev/null in the same run. The file lives in this run's own temporary folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "db/sqlite/sqlite_driver.h"
#include "read_compare.h"

namespace {

constexpr double kCells = 1'000'000.0 * 5;
constexpr const char* kSelect = "SELECT id, n, r, name, at FROM t";

bool create_database(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    const bool made =
        sqlite3_exec(db,
                     "CREATE TABLE t(id INTEGER PRIMARY KEY, n INTEGER, r REAL, name TEXT, at "
                     "DATETIME);"
                     "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < "
                     "1000000) INSERT INTO t SELECT i, i * 7, i * 0.25, 'customer ' || (i % 1000),"
                     " '2024-05-17 10:22:31' FROM s",
                     nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made;
}

void BM_SqliteReadBesideCli(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "read.db").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    // Opening the file belongs to the read: the tool opens it on every run too.
    const auto read = [&] {
        auto driver = velmo::db::sqlite::SqliteDriver::create(path);
        if (!driver) return false;
        auto result = (*driver)->execute(std::nullopt, kSelect, UINT64_MAX);
        return result && result->first_rows() != nullptr &&
               result->first_rows()->row_count() == 1'000'000;
    };
    const auto cli = [&](const std::string& sql) {
        return "sqlite3 " + velmo::bench::shell_word(path) + " " + velmo::bench::shell_word(sql) +
               " > /dev/null";
    };
    velmo::bench::compare_reads(state, kCells, read, cli(kSelect),
                                cli(std::string(kSelect) + " LIMIT 0"));
}

BENCHMARK(BM_SqliteReadBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
