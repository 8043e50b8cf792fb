// Reading 1,000,000 rows x 5 columns (an id, a number, a real, a short text, a date text) from a
// SQLite file into one QueryResult, beside the sqlite3 command-line tool reading the same rows to
// /dev/null. Both sides are whole processes started for each run (open the file, read every row,
// let go of them, exit), alternated five times in one run, each beside its own run of the same
// SELECT with LIMIT 0. Velmo's side is this program started again with --side. The file lives in
// this run's own temporary folder.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "read_compare.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;
constexpr double kCells = static_cast<double>(kRows) * 5;

std::string select_sql(bool empty) {
    return std::string("SELECT id, n, r, name, at FROM t") + (empty ? " LIMIT 0" : "");
}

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

// Velmo's side: open the file as the application does, read every row of the SELECT (or none)
// and let go of them; 0 when all came.
int velmo_read(const std::string& path, bool empty) {
    auto driver = velmo::db::sqlite::SqliteDriver::create(path);
    if (!driver) return 1;
    auto result = (*driver)->execute(std::nullopt, select_sql(empty), UINT64_MAX);
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void BM_SqliteReadBesideCli(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "read.db").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const auto cli = [&](bool empty) {
        return "sqlite3 " + velmo::bench::shell_word(path) + " " +
               velmo::bench::shell_word(select_sql(empty)) + " > /dev/null";
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read", path}),
                                   velmo::bench::side_command({"empty", path})};
    velmo::bench::compare_whole(state, kCells, velmo, {cli(false), cli(true)});
}

BENCHMARK(BM_SqliteReadBesideCli)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side read FILE (or empty FILE: the same SELECT with LIMIT 0), one read as Velmo's side
// of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || (args[0] != "read" && args[0] != "empty")) return 2;
        return velmo_read(args[1], args[0] == "empty");
    });
}
