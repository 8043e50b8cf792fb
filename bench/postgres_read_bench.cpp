// Reads 1,000,000 rows x 5 columns from the PostgreSQL test server into a result, beside psql
// reading the same rows to /dev/null. Both sides are whole processes started for each run
// (start, connect without TLS, read every row, let go of them, exit), alternated five times,
// each beside its own run of the same statement with LIMIT 0. Velmo's side is this program
// started again with --side TABLE: it opens a session as a query tab does and runs the
// statement. Two tables: a mixed one (integer, text, timestamp, numeric, boolean) and one of
// number, float, text and identifier columns only. Needs the
// VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "postgres_psql.h"
#include "read_compare.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;
constexpr double kCells = kRows * 5.0;
constexpr const char* kMixedTable = "velmo_bench_read_1m";
constexpr const char* kPlainTable = "velmo_bench_read_plain_1m";

std::string select_all(const std::string& table, bool empty) {
    return fmt::format("SELECT * FROM {}{}", table, empty ? " LIMIT 0" : "");
}

// One read as a query tab runs it: a session of its own, every row kept until the end.
int read_side(const std::string& table, bool empty) {
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_all(table, empty), {.max_rows = kRows});
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void compare(benchmark::State& state, const std::string& table,
             const std::vector<std::string>& create) {
    if (!postgres_bench_table(table, kRows, create)) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    velmo::bench::compare_whole(
        state, kCells,
        {velmo::bench::side_command({table}), velmo::bench::side_command({table, "empty"})},
        {postgres_bench_psql(select_all(table, false)),
         postgres_bench_psql(select_all(table, true))},
        {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

void BM_PostgresMixedReadBesidePsql(benchmark::State& state) {
    compare(state, kMixedTable, postgres_mixed_table(kMixedTable, kRows));
}

BENCHMARK(BM_PostgresMixedReadBesidePsql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_PostgresPlainReadBesidePsql(benchmark::State& state) {
    compare(state, kPlainTable,
            {fmt::format("CREATE TABLE {} (id int4 PRIMARY KEY, f float8, name varchar(40), u "
                         "uuid, flag bool)",
                         kPlainTable),
             fmt::format("INSERT INTO {} SELECT g, g / 3.0::float8, 'customer ' || g, "
                         "md5(g::text)::uuid, g % 3 = 0 FROM generate_series(1, {}) g",
                         kPlainTable, kRows)});
}

BENCHMARK(BM_PostgresPlainReadBesidePsql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side TABLE [empty], one read as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.empty() || args.size() > 2) return 2;
        return read_side(args[0], args.size() == 2);
    });
}
