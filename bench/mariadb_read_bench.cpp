// Reads 1,000,000 rows x 5 columns from the MariaDB test server into a QueryResult, beside the
// server's own command-line client reading the same rows to /dev/null in the same run.
// Needs the VELMO_TEST_MARIADB_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "db/mysql/driver.h"

namespace {

using velmo::db::mysql::ConnectOptions;
using velmo::db::mysql::MysqlDriver;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_read_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::shared_ptr<MysqlDriver> bench_driver() {
    static std::shared_ptr<MysqlDriver> driver = [] {
        ConnectOptions options;
        options.client.host = env("VELMO_TEST_MARIADB_HOST");
        options.client.port =
            static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_MARIADB_PORT").c_str()));
        options.client.user = env("VELMO_TEST_MARIADB_USER");
        options.client.password = env("VELMO_TEST_MARIADB_PASSWORD");
        options.client.database = env("VELMO_TEST_MARIADB_DATABASE");
        options.ssl_mode = velmo::storage::SslMode::Disabled;
        auto connected = MysqlDriver::connect(options);
        if (!connected) return std::shared_ptr<MysqlDriver>();
        auto count =
            (*connected)->execute(std::nullopt, fmt::format("SELECT COUNT(*) FROM {}", kTable), 1);
        if (!count ||
            velmo::db::driver::cell_display_text(*count->first_cell()) != std::to_string(kRows)) {
            (void)(*connected)
                ->execute(std::nullopt,
                          fmt::format(
                              "DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id INT PRIMARY KEY, a "
                              "BIGINT, b DOUBLE, c VARCHAR(32), d DATETIME); SET SESSION "
                              "max_recursive_iterations = 2000000; INSERT INTO {0} WITH RECURSIVE "
                              "s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {1}) "
                              "SELECT n, n * 1000, n / 7, CONCAT('row number ', n), "
                              "'2024-01-01 00:00:00' + INTERVAL n SECOND FROM s",
                              kTable, kRows),
                          0);
        }
        return *connected;
    }();
    return driver;
}

void driver_read(benchmark::State& state) {
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    auto session = driver->open_session({});
    if (!session) {
        state.SkipWithError(session.error().display().c_str());
        return;
    }
    for (auto _ : state) {
        auto result =
            (*session)->execute(fmt::format("SELECT * FROM {}", kTable), {.max_rows = kRows});
        if (!result || result->first_rows()->row_count() != kRows) {
            state.SkipWithError("read failed");
            return;
        }
        benchmark::DoNotOptimize(result);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["rows"] = kRows;
}

void cli_read(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    // The password travels in MYSQL_PWD, never on the command line.
    setenv("MYSQL_PWD", env("VELMO_TEST_MARIADB_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "mariadb --no-defaults -B -h {} -P {} -u {} {} -e 'SELECT * FROM {}' > /dev/null",
        env("VELMO_TEST_MARIADB_HOST"), env("VELMO_TEST_MARIADB_PORT"),
        env("VELMO_TEST_MARIADB_USER"), env("VELMO_TEST_MARIADB_DATABASE"), kTable);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("mariadb client failed");
            return;
        }
    }
    unsetenv("MYSQL_PWD");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(cli_read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(driver_read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
