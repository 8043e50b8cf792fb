// Reading 1,000,000 rows x 5 columns into a QueryResult through the DuckDB driver, beside a plain
// C loop over the same rows through duckdb_fetch_chunk. Peak memory is the process's maximum
// resident set after each run.

#include <benchmark/benchmark.h>
#include <duckdb.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "db/duckdb/duckdb_driver.h"

namespace {

namespace fs = std::filesystem;
using velmo::db::duckdb::DuckDbDriver;

constexpr const char* kSelect = "SELECT * FROM t";

const fs::path& database_file() {
    static const fs::path file = [] {
        const fs::path path = fs::temp_directory_path() / "velmo-duckdb-read-bench.duckdb";
        fs::remove(path);
        duckdb_database database = nullptr;
        duckdb_connection connection = nullptr;
        duckdb_open(path.c_str(), &database);
        duckdb_connect(database, &connection);
        duckdb_query(connection,
                     "CREATE TABLE t AS SELECT range AS id, range * 2 AS doubled, range / 3.0 AS "
                     "ratio, 'name-' || range AS name, DATE '2020-01-01' + (range % 1000)::INTEGER "
                     "AS day FROM range(1000000)",
                     nullptr);
        duckdb_disconnect(&connection);
        duckdb_close(&database);
        return path;
    }();
    return file;
}

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_DriverQueryResult(benchmark::State& state) {
    auto driver = DuckDbDriver::create(database_file(), false);
    if (!driver) {
        state.SkipWithError(driver.error().display().c_str());
        return;
    }
    auto session = (*driver)->open_session({});
    std::size_t rows = 0;
    for (auto _ : state) {
        auto result = (*session)->execute(kSelect, {});
        if (!result) {
            state.SkipWithError(result.error().display().c_str());
            return;
        }
        rows = result->first_rows()->row_count();
        benchmark::DoNotOptimize(result);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_mb"] = peak_megabytes();
}

void BM_PlainCLoop(benchmark::State& state) {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    duckdb_open(database_file().c_str(), &database);
    duckdb_connect(database, &connection);
    std::size_t rows = 0;
    for (auto _ : state) {
        duckdb_result result;
        duckdb_query(connection, kSelect, &result);
        rows = 0;
        std::int64_t sum = 0;
        while (duckdb_data_chunk chunk = duckdb_fetch_chunk(result)) {
            const idx_t size = duckdb_data_chunk_get_size(chunk);
            const auto* ids = static_cast<const std::int64_t*>(
                duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 0)));
            const auto* names = static_cast<const duckdb_string_t*>(
                duckdb_vector_get_data(duckdb_data_chunk_get_vector(chunk, 3)));
            for (idx_t i = 0; i < size; ++i) sum += ids[i] + duckdb_string_t_length(names[i]);
            rows += size;
            duckdb_destroy_data_chunk(&chunk);
        }
        benchmark::DoNotOptimize(sum);
        duckdb_destroy_result(&result);
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_mb"] = peak_megabytes();
    duckdb_disconnect(&connection);
    duckdb_close(&database);
}

}  // namespace

BENCHMARK(BM_PlainCLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DriverQueryResult)->Unit(benchmark::kMillisecond)->Iterations(3);
