// Reads 1,000,000 rows x 5 columns (integer, big integer, float, text, date-time) from the
// ClickHouse test server. Velmo's side is this program started again: it connects over HTTP as
// the application does, reads every row into a QueryResult (the binary Native format) and exits.
// The peers, whole processes too, alternated with it in the same run: the server's own
// command-line client connecting and writing the same rows as TSV to /dev/null, and curl
// connecting and fetching the same HTTP answer Velmo reads, thrown away unread (what the answer
// itself costs). Each side is also run on the same SELECT with LIMIT 0 beside it, so the work
// apart from start and connection and each side's peak memory over its own are printed too.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <string>
#include <vector>

#include "clickhouse_bench_table.h"
#include "read_compare.h"

namespace {

using velmo::bench::clickhouse_env;
using velmo::bench::clickhouse_table;
using velmo::bench::kClickHouseRows;
using velmo::db::clickhouse::ClickHouseDriver;

std::string select_sql(bool empty) {
    return "SELECT * FROM " + clickhouse_table() + (empty ? " LIMIT 0" : "");
}

// Velmo's side: connect, read every row of the SELECT (or none, with LIMIT 0); 0 when all came.
int velmo_read(bool empty) {
    auto driver = ClickHouseDriver::connect(velmo::bench::clickhouse_settings(), std::nullopt);
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_sql(empty), {.max_rows = kClickHouseRows});
    const std::uint64_t wanted = empty ? 0 : kClickHouseRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void BM_ClickHouseReadBesideClient(benchmark::State& state) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const auto client = [](bool empty) {
        return velmo::bench::clickhouse_client(select_sql(empty), "TSV", "/dev/null");
    };
    const std::vector<std::string> secret = velmo::bench::clickhouse_client_secret();
    const velmo::bench::Side velmo{velmo::bench::side_command({"read"}),
                                   velmo::bench::side_command({"empty"})};
    velmo::bench::compare_whole(state, static_cast<double>(kClickHouseRows) * 5, velmo,
                                {client(false), client(true)}, secret);
}

BENCHMARK(BM_ClickHouseReadBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The floor of the HTTP answer: curl fetching what Velmo reads, thrown away unread. How close
// Velmo comes to it is what the reader itself costs.
void BM_ClickHouseReadBesideHttpFetch(benchmark::State& state) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const auto fetch = [](bool empty) {
        return fmt::format(
            "curl -sf -H \"X-ClickHouse-User: {}\" -H \"X-ClickHouse-Key: $VELMO_BENCH_CH_PW\" "
            "--data-binary {} http://{}:{}/ -o /dev/null",
            clickhouse_env("VELMO_TEST_CLICKHOUSE_USER"),
            velmo::bench::shell_word(select_sql(empty) + " FORMAT Native"),
            clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST"),
            clickhouse_env("VELMO_TEST_CLICKHOUSE_PORT"));
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read"}),
                                   velmo::bench::side_command({"empty"})};
    velmo::bench::compare_whole(state, static_cast<double>(kClickHouseRows) * 5, velmo,
                                {fetch(false), fetch(true)},
                                velmo::bench::clickhouse_client_secret());
}

BENCHMARK(BM_ClickHouseReadBesideHttpFetch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side read (or empty: the same SELECT with LIMIT 0), one read as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || (args[0] != "read" && args[0] != "empty")) return 2;
        return velmo_read(args[0] == "empty");
    });
}
