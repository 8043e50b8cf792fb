// Reads 1,000,000 rows x 5 columns (integer, text, timestamp, numeric, boolean) from the
// PostgreSQL test server into a QueryResult, beside psql reading the same rows to /dev/null in the
// same run, both without TLS. Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "db/postgres/driver.h"
#include "read_compare.h"

namespace {

using velmo::db::postgres::ConnectSettings;
using velmo::db::postgres::PostgresDriver;

constexpr std::uint64_t kRows = 1'000'000;
constexpr std::uint64_t kColumns = 5;
constexpr const char* kTable = "velmo_bench_read_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

ConnectSettings bench_settings() {
    ConnectSettings settings;
    settings.host = env("VELMO_TEST_PG_HOST");
    settings.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_PG_PORT").c_str()));
    settings.user = env("VELMO_TEST_PG_USER");
    settings.password = env("VELMO_TEST_PG_PASSWORD");
    settings.database = env("VELMO_TEST_PG_DATABASE");
    settings.tls.mode = velmo::db::postgres::TlsMode::Disabled;
    return settings;
}

bool table_ready() {
    auto connected = velmo::db::postgres::connect(bench_settings());
    if (!connected) return false;
    auto count =
        (*connected)->execute(std::nullopt, fmt::format("SELECT count(*) FROM {}", kTable), 1);
    if (count &&
        velmo::db::driver::cell_display_text(*count->first_cell()) == std::to_string(kRows))
        return true;
    for (const std::string& sql :
         {fmt::format("DROP TABLE IF EXISTS {}", kTable),
          fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n "
                      "numeric(12,2), b bool)",
                      kTable),
          fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                      "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                      kTable, kRows)})
        if (!(*connected)->execute(std::nullopt, sql, 0)) return false;
    return true;
}

// Connecting belongs to the read: psql connects on every run too.
bool velmo_read() {
    auto driver = velmo::db::postgres::connect(bench_settings());
    if (!driver) return false;
    auto session = (*driver)->open_session({});
    if (!session) return false;
    auto result = (*session)->execute(fmt::format("SELECT * FROM {}", kTable), {.max_rows = kRows});
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == kRows;
}

void BM_PostgresReadBesidePsql(benchmark::State& state) {
    if (!table_ready()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    const auto psql = [](const std::string& sql) {
        return fmt::format("psql -X -At {} -c {} > /dev/null",
                           velmo::bench::shell_word(fmt::format(
                               "host={} port={} user={} dbname={} sslmode=disable",
                               env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"),
                               env("VELMO_TEST_PG_USER"), env("VELMO_TEST_PG_DATABASE"))),
                           velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_reads(state, kRows * kColumns, velmo_read,
                                psql(fmt::format("SELECT * FROM {}", kTable)),
                                psql(fmt::format("SELECT * FROM {} LIMIT 0", kTable)),
                                {"PGPASSWORD=" + env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(BM_PostgresReadBesidePsql)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
