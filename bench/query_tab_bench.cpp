// Runs SELECT of 1,000,000 rows x 5 columns on the PostgreSQL test server through a query tab's
// run path (statement choice, guards, background run on the tab's session) until the rows sit in
// the result grid's model, beside psql reading the same rows to /dev/null in the same run. Needs
// the VELMO_TEST_PG_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "db/postgres/driver.h"
#include "ui/content/query_tab/query_tab.h"

namespace {

using velmo::ui::content::query_tab::QueryTab;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_query_tab_1m";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "velmo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication app(argc, argv);
    return app;
}

std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_driver() {
    static auto driver = []() -> std::shared_ptr<velmo::db::postgres::PostgresDriver> {
        velmo::db::postgres::ConnectSettings settings;
        settings.host = env("VELMO_TEST_PG_HOST");
        settings.port = static_cast<std::uint16_t>(std::atoi(env("VELMO_TEST_PG_PORT").c_str()));
        settings.user = env("VELMO_TEST_PG_USER");
        settings.password = env("VELMO_TEST_PG_PASSWORD");
        settings.database = env("VELMO_TEST_PG_DATABASE");
        settings.tls.mode = velmo::db::postgres::TlsMode::Disabled;
        auto connected = velmo::db::postgres::connect(settings);
        if (!connected) return nullptr;
        auto count = (*connected)->execute(std::nullopt, fmt::format("SELECT count(*) FROM {}", kTable), 1);
        if (!count || velmo::db::driver::cell_display_text(*count->first_cell()) != std::to_string(kRows)) {
            for (const std::string& sql :
                 {fmt::format("DROP TABLE IF EXISTS {}", kTable),
                  fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), b bool)",
                              kTable),
                  fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                              "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                              kTable, kRows)})
                (void)(*connected)->execute(std::nullopt, sql, 0);
        }
        return *connected;
    }();
    return driver;
}

void query_tab_run(benchmark::State& state) {
    auto& app = application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    QueryTab tab([](const std::string&) {
        return velmo::ui::content::query_tab::GuardProfile{"bench", velmo::storage::WriteProtection::Off};
    });
    tab.set_connection("bench", driver, env("VELMO_TEST_PG_DATABASE"));
    tab.runner().set_row_limit(kRows);
    tab.runner().set_statement_timeout(std::nullopt);
    tab.set_sql(QString::fromStdString(fmt::format("SELECT * FROM {}", kTable)));
    for (auto _ : state) {
        tab.execute(true);
        while (tab.runner().running()) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (tab.grid().row_count() != kRows) {
            state.SkipWithError("the rows did not reach the grid");
            return;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["rows"] = kRows;
}

void psql_read(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    setenv("PGPASSWORD", env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "psql -X -At 'host={} port={} user={} dbname={} sslmode=disable' -c 'SELECT * FROM {}' > /dev/null",
        env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"), env("VELMO_TEST_PG_USER"),
        env("VELMO_TEST_PG_DATABASE"), kTable);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("psql failed");
            return;
        }
    }
    unsetenv("PGPASSWORD");
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    state.counters["peak_rss_mib"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(psql_read)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(query_tab_run)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
