// Reads 1,000,000 rows x 5 columns (integer, big integer, float, text, date-time) from the
// ClickHouse test server over HTTP into a QueryResult, beside the server's own command-line client
// reading the same rows as TSV to /dev/null in the same run, and beside curl fetching the same
// HTTP answer (the binary Native format Velmo reads) unread: what the answer itself costs.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/clickhouse/clickhouse_driver.h"
#include "read_compare.h"

namespace {

using velmo::db::clickhouse::ClickHouseDriver;
using velmo::db::clickhouse::HttpClientSettings;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_read_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

HttpClientSettings bench_settings() {
    HttpClientSettings s;
    s.host = env("VELMO_TEST_CLICKHOUSE_HOST");
    s.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_CLICKHOUSE_PORT").c_str()));
    s.user = env("VELMO_TEST_CLICKHOUSE_USER");
    s.password = env("VELMO_TEST_CLICKHOUSE_PASSWORD");
    return s;
}

std::string table() { return env("VELMO_TEST_CLICKHOUSE_DATABASE") + "." + kTable; }

bool prepared() {
    static bool ready = [] {
        auto driver = ClickHouseDriver::connect(bench_settings(), std::nullopt);
        if (!driver) return false;
        auto count = (*driver)->execute(std::nullopt, "SELECT count() FROM " + table(), 1);
        if (count && velmo::db::driver::cell_display_text(*count->first_cell()) ==
                         std::to_string(kRows))
            return true;
        (void)(*driver)->execute(std::nullopt, "DROP TABLE IF EXISTS " + table(), 0);
        if (!(*driver)->execute(std::nullopt,
                                 "CREATE TABLE " + table() +
                                     " (id UInt32, a Int64, b Float64, c String, d DateTime) "
                                     "ENGINE = MergeTree ORDER BY id",
                                 0))
            return false;
        return (*driver)
            ->execute(std::nullopt,
                      fmt::format("INSERT INTO {} SELECT number, number * 1000, number / 7, "
                                  "concat('row number ', toString(number)), "
                                  "toDateTime('2024-01-01 00:00:00') + number FROM "
                                  "system.numbers LIMIT {}",
                                  table(), kRows),
                      0)
            .has_value();
    }();
    return ready;
}

// Connecting belongs to the read: the client connects on every run too.
bool velmo_read() {
    auto driver = ClickHouseDriver::connect(bench_settings(), std::nullopt);
    if (!driver) return false;
    auto session = (*driver)->open_session({});
    if (!session) return false;
    auto result = (*session)->execute("SELECT * FROM " + table(), {.max_rows = kRows});
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == kRows;
}

void BM_ClickHouseReadBesideClient(benchmark::State& state) {
    if (!prepared()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    // The 18.16 client takes the password only as an argument: it comes from the environment of
    // the shell that runs the client, never from the command text the benchmark prints.
    const auto client = [](const std::string& sql) {
        return fmt::format(
            "clickhouse-client --host {} --port {} --user {} --password \"$VELMO_BENCH_CH_PW\" "
            "--query {} --format TSV > /dev/null",
            env("VELMO_TEST_CLICKHOUSE_HOST"), env("VELMO_TEST_CLICKHOUSE_TCP_PORT"),
            env("VELMO_TEST_CLICKHOUSE_USER"), velmo::bench::shell_word(sql));
    };
    const std::vector<std::string> secret = {"VELMO_BENCH_CH_PW=" +
                                             env("VELMO_TEST_CLICKHOUSE_PASSWORD")};
    velmo::bench::compare_reads(state, static_cast<double>(kRows) * 5, velmo_read,
                                client("SELECT * FROM " + table()),
                                client("SELECT * FROM " + table() + " LIMIT 0"), secret);
    // The floor of the HTTP answer: the answer Velmo reads (the Native format) fetched by curl
    // and thrown away unread. How close Velmo comes to it is what the reader itself costs.
    const std::string fetch = fmt::format(
        "curl -sf -H \"X-ClickHouse-User: {}\" -H \"X-ClickHouse-Key: $VELMO_BENCH_CH_PW\" "
        "--data-binary {} http://{}:{}/ -o /dev/null",
        env("VELMO_TEST_CLICKHOUSE_USER"),
        velmo::bench::shell_word("SELECT * FROM " + table() + " FORMAT Native"),
        env("VELMO_TEST_CLICKHOUSE_HOST"), env("VELMO_TEST_CLICKHOUSE_PORT"));
    std::vector<double> floor_s;
    for (int i = 0; i < velmo::bench::kRuns; ++i) {
        double seconds = 0, peak = 0;
        if (velmo::bench::ClientSpawner::get().run(fetch, secret, &seconds, &peak))
            floor_s.push_back(seconds);
    }
    const double floor = velmo::bench::median(floor_s);
    state.counters["http_floor_s"] = floor;
    state.counters["ratio_to_http_floor"] = floor > 0 ? state.counters["velmo_s"] / floor : 0;
}

BENCHMARK(BM_ClickHouseReadBesideClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
