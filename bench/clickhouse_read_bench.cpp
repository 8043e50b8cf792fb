// Reads 1,000,000 rows x 5 columns (integer, big integer, float, text, date-time) from the
// ClickHouse test server over HTTP into a QueryResult, beside the server's own command-line client
// reading the same rows as TSV to /dev/null in the same run, and beside curl fetching the same
// HTTP answer (the binary Native format Velmo reads) unread, alternated with reads of Velmo's:
// what the answer itself costs.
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

// Connecting belongs to the read: the client connects on every run too.
bool velmo_read() {
    auto driver = ClickHouseDriver::connect(velmo::bench::clickhouse_settings(), std::nullopt);
    if (!driver) return false;
    auto session = (*driver)->open_session({});
    if (!session) return false;
    auto result =
        (*session)->execute("SELECT * FROM " + clickhouse_table(), {.max_rows = kClickHouseRows});
    return result && result->first_rows() != nullptr &&
           result->first_rows()->row_count() == kClickHouseRows;
}

void BM_ClickHouseReadBesideClient(benchmark::State& state) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const auto client = [](const std::string& sql) {
        return velmo::bench::clickhouse_client(sql, "TSV", "/dev/null");
    };
    const std::vector<std::string> secret = velmo::bench::clickhouse_client_secret();
    velmo::bench::compare_reads(state, static_cast<double>(kClickHouseRows) * 5, velmo_read,
                                client("SELECT * FROM " + clickhouse_table()),
                                client("SELECT * FROM " + clickhouse_table() + " LIMIT 0"), secret);
    // The floor of the HTTP answer: the answer Velmo reads (the Native format) fetched by curl
    // and thrown away unread. How close Velmo comes to it is what the reader itself costs.
    const std::string fetch = fmt::format(
        "curl -sf -H \"X-ClickHouse-User: {}\" -H \"X-ClickHouse-Key: $VELMO_BENCH_CH_PW\" "
        "--data-binary {} http://{}:{}/ -o /dev/null",
        clickhouse_env("VELMO_TEST_CLICKHOUSE_USER"),
        velmo::bench::shell_word("SELECT * FROM " + clickhouse_table() + " FORMAT Native"),
        clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST"), clickhouse_env("VELMO_TEST_CLICKHOUSE_PORT"));
    // Alternated with reads of Velmo's, so a busy moment hurts both sides of this ratio too.
    std::vector<double> floor_s, beside_floor_s;
    for (int i = 0; i < velmo::bench::kRuns; ++i) {
        double seconds = 0, peak = 0;
        velmo::bench::Run velmo;
        if (!velmo::bench::ClientSpawner::get().run(fetch, secret, &seconds, &peak) ||
            !velmo::bench::velmo_run(velmo_read, &velmo)) {
            state.SkipWithError("the HTTP fetch or the read failed");
            return;
        }
        floor_s.push_back(seconds);
        beside_floor_s.push_back(velmo.seconds);
    }
    const double floor = velmo::bench::median(floor_s);
    const double beside = velmo::bench::median(beside_floor_s);
    state.counters["http_floor_s"] = floor;
    state.counters["velmo_beside_floor_s"] = beside;
    state.counters["ratio_to_http_floor"] = floor > 0 ? beside / floor : 0;
}

BENCHMARK(BM_ClickHouseReadBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
