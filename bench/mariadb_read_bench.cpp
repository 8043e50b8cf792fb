// Reads 1,000,000 rows x 5 columns (integer, big integer, double, text, date-time) from the
// MariaDB test server into a QueryResult, beside the server's own command-line client reading the
// same rows to /dev/null, both without TLS. Both sides are whole processes started for each run
// (connect, read every row, let go of them, exit), alternated five times in one run, each beside
// its own run of the same SELECT with LIMIT 0. Velmo's side is this program started again with
// --side. Needs the VELMO_TEST_MARIADB_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "db/mysql/driver.h"
#include "mariadb_bench_options.h"
#include "read_compare.h"

namespace {

using velmo::db::mysql::MysqlDriver;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_read_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string select_sql(bool empty) {
    return fmt::format("SELECT * FROM {}{}", kTable, empty ? " LIMIT 0" : "");
}

bool table_ready() {
    auto connected = MysqlDriver::connect(mariadb_bench_options());
    if (!connected) return false;
    auto count =
        (*connected)->execute(std::nullopt, fmt::format("SELECT COUNT(*) FROM {}", kTable), 1);
    if (count &&
        velmo::db::driver::cell_display_text(*count->first_cell()) == std::to_string(kRows))
        return true;
    return (*connected)
        ->execute(std::nullopt,
                  fmt::format("DROP TABLE IF EXISTS {0}; CREATE TABLE {0} (id INT PRIMARY KEY, a "
                              "BIGINT, b DOUBLE, c VARCHAR(32), d DATETIME); SET SESSION "
                              "max_recursive_iterations = 2000000; INSERT INTO {0} WITH RECURSIVE "
                              "s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {1}) "
                              "SELECT n, n * 1000, n / 7, CONCAT('row number ', n), "
                              "'2024-01-01 00:00:00' + INTERVAL n SECOND FROM s",
                              kTable, kRows),
                  0)
        .has_value();
}

// Velmo's side: connect as the application does, read every row of the SELECT (or none) and let
// go of them; 0 when all came.
int velmo_read(bool empty) {
    auto driver = MysqlDriver::connect(mariadb_bench_options());
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_sql(empty), {.max_rows = kRows});
    const std::uint64_t wanted = empty ? 0 : kRows;
    return result && result->first_rows() != nullptr && result->first_rows()->row_count() == wanted
               ? 0
               : 1;
}

void BM_MariaDbReadBesideClient(benchmark::State& state) {
    if (!table_ready()) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    // The password travels in MYSQL_PWD, never on the command line; both sides without TLS.
    const auto client = [](bool empty) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} -e {} > /dev/null",
            env("VELMO_TEST_MARIADB_HOST"), env("VELMO_TEST_MARIADB_PORT"),
            env("VELMO_TEST_MARIADB_USER"), env("VELMO_TEST_MARIADB_DATABASE"),
            velmo::bench::shell_word(select_sql(empty)));
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read"}),
                                   velmo::bench::side_command({"empty"})};
    velmo::bench::compare_whole(state, static_cast<double>(kRows) * 5, velmo,
                                {client(false), client(true)},
                                {"MYSQL_PWD=" + env("VELMO_TEST_MARIADB_PASSWORD")});
}

BENCHMARK(BM_MariaDbReadBesideClient)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side read (or empty: the same SELECT with LIMIT 0), one read as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 1 || (args[0] != "read" && args[0] != "empty")) return 2;
        return velmo_read(args[0] == "empty");
    });
}
