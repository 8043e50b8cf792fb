// Reads 1,000,000 rows x 5 columns from the PostgreSQL test server directly and through an SSH
// tunnel to the test sshd, in the same run, and reports the tunnel's cost as a ratio. Needs the
// VELMO_TEST_PG_* and VELMO_TEST_SSH_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "db/postgres/driver.h"
#include "tunnel/forwarder.h"

namespace {

using velmo::db::postgres::ConnectSettings;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_tunnel_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::uint16_t env_port(const char* name) {
    return static_cast<std::uint16_t>(std::atoi(env(name).c_str()));
}

ConnectSettings settings(std::uint16_t port) {
    ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.user = env("VELMO_TEST_PG_USER");
    s.password = env("VELMO_TEST_PG_PASSWORD");
    s.database = env("VELMO_TEST_PG_DATABASE");
    s.tls.mode = velmo::db::postgres::TlsMode::Disabled;
    return s;
}

bool make_table() {
    auto driver = velmo::db::postgres::connect(settings(env_port("VELMO_TEST_PG_PORT")));
    if (!driver) return false;
    for (const std::string& sql :
         {fmt::format("DROP TABLE IF EXISTS {}", kTable),
          fmt::format("CREATE TABLE {} AS SELECT g::int8 AS id, 'row number ' || g AS t, "
                      "timestamp '2024-01-01' + g * interval '1 second' AS ts, "
                      "(g / 7.0)::numeric(12,2) AS n, g % 2 = 0 AS b "
                      "FROM generate_series(1, {}) g",
                      kTable, kRows)}) {
        if (!(*driver)->execute(std::nullopt, sql, 0)) return false;
    }
    return true;
}

// Seconds for one full read on a new connection, or a negative value on failure.
double timed_read(std::uint16_t port) {
    const auto start = std::chrono::steady_clock::now();
    auto driver = velmo::db::postgres::connect(settings(port));
    if (!driver) return -1;
    auto session = (*driver)->open_session({});
    if (!session) return -1;
    auto result = (*session)->execute(fmt::format("SELECT * FROM {}", kTable), {.max_rows = kRows});
    if (!result || !result->first_rows() || result->first_rows()->row_count() != kRows) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PostgresReadThroughSshTunnel(benchmark::State& state) {
    if (!make_table()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    velmo::tunnel::TunnelParams params;
    params.ssh_host = "127.0.0.1";
    params.ssh_port = env_port("VELMO_TEST_SSH_PORT");
    params.ssh_user = env("VELMO_TEST_SSH_USER");
    params.secret = env("VELMO_TEST_SSH_PASSWORD");
    params.known_hosts = env("VELMO_TEST_SSH_KNOWN_HOSTS_FILE");
    params.target_host = "127.0.0.1";
    params.target_port = env_port("VELMO_TEST_PG_PORT");
    auto tunnel = velmo::tunnel::start_tunnel(params);
    if (!tunnel) {
        state.SkipWithError(velmo::tunnel::tunnel_error_text(tunnel.error()).c_str());
        return;
    }
    double direct = 0;
    double tunnelled = 0;
    for (auto _ : state) {
        const double d = timed_read(params.target_port);
        const double t = timed_read((*tunnel)->local_port());
        if (d < 0 || t < 0) {
            state.SkipWithError("a read failed");
            return;
        }
        direct += d;
        tunnelled += t;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["direct_ms"] = direct / runs * 1000;
    state.counters["tunnel_ms"] = tunnelled / runs * 1000;
    state.counters["tunnel_over_direct"] = tunnelled / direct;
}

BENCHMARK(BM_PostgresReadThroughSshTunnel)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
