// Reading 1,000,000 rows x 5 columns (two integers, a double, a short text, a date) into a
// QueryResult through the DuckDB driver, beside a plain C program on the same library that
// fetches every chunk and touches every value (no DuckDB command-line tool is to be had here).
// Both sides are whole processes started for each run (open the file, read every row, let go of
// them, exit), alternated five times in one run, each beside its own run of the same SELECT with
// LIMIT 0; the medians and Velmo / peer are printed. Velmo's side is this program started again
// with --side. The database file lives in this run's own temporary folder.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <string>
#include <vector>

#include "db/duckdb/duckdb_driver.h"
#include "read_compare.h"

namespace {

using velmo::db::duckdb::DuckDbDriver;

constexpr std::uint64_t kRows = 1'000'000;
constexpr double kCells = static_cast<double>(kRows) * 5;

std::string select_sql(bool empty) {
    return empty ? "SELECT * FROM t LIMIT 0" : "SELECT * FROM t";
}

bool create_database(const std::string& path) {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    if (duckdb_open(path.c_str(), &database) != DuckDBSuccess) return false;
    bool made = duckdb_connect(database, &connection) == DuckDBSuccess &&
                duckdb_query(connection,
                             "CREATE TABLE t AS SELECT range AS id, range * 2 AS doubled, range / "
                             "3.0 AS ratio, 'name-' || range AS name, DATE '2020-01-01' + (range % "
                             "1000)::INTEGER AS day FROM range(1000000)",
                             nullptr) == DuckDBSuccess;
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    return made;
}

// Velmo's side: open the file as the application does, read every row of the SELECT (or none,
// with LIMIT 0) and let go of them; 0 when all came.
int velmo_read(const std::string& path, bool empty) {
    auto driver = DuckDbDriver::create(path, false);
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_sql(empty), {});
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void BM_DuckDbReadBesideCLoop(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "read.duckdb").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const auto loop = [&](bool empty) {
        return std::string(VELMO_DUCKDB_FETCH_LOOP) + " " + velmo::bench::shell_word(path) + " " +
               velmo::bench::shell_word(select_sql(empty)) + " > /dev/null";
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read", path}),
                                   velmo::bench::side_command({"empty", path})};
    velmo::bench::compare_whole(state, kCells, velmo, {loop(false), loop(true)});
}

BENCHMARK(BM_DuckDbReadBesideCLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side read FILE (or empty FILE: the same SELECT with LIMIT 0), one read as Velmo's side
// of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || (args[0] != "read" && args[0] != "empty")) return 2;
        return velmo_read(args[1], args[0] == "empty");
    });
}
