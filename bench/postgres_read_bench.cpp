// Reads 1,000,000 rows x 5 columns (integer, text, timestamp, numeric, boolean) from the
// PostgreSQL test server into a QueryResult, beside psql reading the same rows to /dev/null, both
// without TLS. Both sides are whole processes started for each run (connect, read every row, let
// go of them, exit), alternated five times in one run, each beside its own run of the same SELECT
// with LIMIT 0. Velmo's side is this program started again with --side. Needs the VELMO_TEST_PG_*
// variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "postgres_bench_table.h"
#include "read_compare.h"

namespace {

constexpr std::uint64_t kRows = 1'000'000;
constexpr std::uint64_t kColumns = 5;
constexpr const char* kTable = "velmo_bench_read_1m";

std::string select_sql(bool empty) {
    return fmt::format("SELECT * FROM {}{}", kTable, empty ? " LIMIT 0" : "");
}

bool table_ready() {
    return postgres_bench_table(
               kTable, kRows,
               {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n "
                            "numeric(12,2), b bool)",
                            kTable),
                fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' "
                            "+ g * interval '1 second', g / 7.0, g % 2 = 0 FROM "
                            "generate_series(1, {}) g",
                            kTable, kRows)}) != nullptr;
}

// Velmo's side: connect as the application does, read every row of the SELECT (or none) and let
// go of them; 0 when all came.
int velmo_read(bool empty) {
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_sql(empty), {.max_rows = kRows});
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void BM_PostgresReadBesidePsql(benchmark::State& state) {
    if (!table_ready()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    const auto psql = [](bool empty) {
        return fmt::format(
            "psql -X -At {} -c {} > /dev/null",
            velmo::bench::shell_word(
                fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                            bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                            bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
            velmo::bench::shell_word(select_sql(empty)));
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read"}),
                                   velmo::bench::side_command({"empty"})};
    velmo::bench::compare_whole(state, kRows * kColumns, velmo, {psql(false), psql(true)},
                                {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresReadBesidePsql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side read (or empty: the same SELECT with LIMIT 0), one read as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || (args[0] != "read" && args[0] != "empty")) return 2;
        return velmo_read(args[0] == "empty");
    });
}
