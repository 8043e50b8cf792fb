// Reads 1,000,000 rows x 5 columns (integer, big integer, double, text, date-time) from the
// MariaDB test server into a QueryResult, beside the server's own command-line client reading the
// same rows to /dev/null in the same run, both without TLS.
// Needs the VELMO_TEST_MARIADB_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "db/mysql/driver.h"
#include "mariadb_bench_options.h"
#include "read_compare.h"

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
        auto connected = MysqlDriver::connect(mariadb_bench_options());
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

// Connecting belongs to the read: the client connects on every run too.
bool velmo_read() {
    auto driver = MysqlDriver::connect(mariadb_bench_options());
    if (!driver) return false;
    auto session = (*driver)->open_session({});
    if (!session) return false;
    auto result = (*session)->execute(fmt::format("SELECT * FROM {}", kTable), {.max_rows = kRows});
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == kRows;
}

void BM_MariaDbReadBesideClient(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    // The password travels in MYSQL_PWD, never on the command line; both sides without TLS.
    const auto client = [](const std::string& sql) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} -e {} > /dev/null",
            env("VELMO_TEST_MARIADB_HOST"), env("VELMO_TEST_MARIADB_PORT"),
            env("VELMO_TEST_MARIADB_USER"), env("VELMO_TEST_MARIADB_DATABASE"),
            velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_reads(state, static_cast<double>(kRows) * 5, velmo_read,
                                client(fmt::format("SELECT * FROM {}", kTable)),
                                client(fmt::format("SELECT * FROM {} LIMIT 0", kTable)),
                                {"MYSQL_PWD=" + env("VELMO_TEST_MARIADB_PASSWORD")});
}

BENCHMARK(BM_MariaDbReadBesideClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
