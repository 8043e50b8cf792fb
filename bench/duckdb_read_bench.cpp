// Reading 1,000,000 rows x 5 columns (two integers, a double, a short text, a date) into a
// QueryResult through the DuckDB driver, beside a plain C program on the same library that
// fetches every chunk and touches every value (no DuckDB command-line tool is to be had here).
// The database file lives in this run's own temporary folder.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <string>

#include "db/duckdb/duckdb_driver.h"
#include "read_compare.h"

namespace {

using velmo::db::duckdb::DuckDbDriver;

constexpr double kCells = 1'000'000.0 * 5;
constexpr const char* kSelect = "SELECT * FROM t";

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

void BM_DuckDbReadBesideCLoop(benchmark::State& state) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "read.duckdb").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    // Opening the file belongs to the read: the C program opens it on every run too.
    const auto read = [&] {
        auto driver = DuckDbDriver::create(path, false);
        if (!driver) return false;
        auto session = (*driver)->open_session({});
        if (!session) return false;
        auto result = (*session)->execute(kSelect, {});
        return result && result->first_rows() != nullptr &&
               result->first_rows()->row_count() == 1'000'000;
    };
    const auto loop = [&](const std::string& sql) {
        return std::string(VELMO_DUCKDB_FETCH_LOOP) + " " + velmo::bench::shell_word(path) + " " +
               velmo::bench::shell_word(sql) + " > /dev/null";
    };
    velmo::bench::compare_reads(state, kCells, read, loop(kSelect),
                                loop("SELECT * FROM t LIMIT 0"));
}

BENCHMARK(BM_DuckDbReadBesideCLoop)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
