// Opens the overview page of a PostgreSQL schema of 500 tables on the test server and times it
// until its cards are filled, beside psql listing the same tables with \dt+ in the same run (aim:
// under 1 s on loopback). Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "offscreen_app.h"
#include "postgres_bench_table.h"
#include "ui/content/overview/overview_page.h"

namespace {

using velmo::ui::content::overview::OverviewPage;

constexpr int kTables = 500;
constexpr const char* kSchema = "velmo_bench_overview";

// The schema's 500 tables, every tenth referencing the one before it; made once.
std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_driver() {
    static auto driver = [] {
        std::vector<std::string> create = {fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", kSchema),
                                           fmt::format("CREATE SCHEMA {}", kSchema)};
        for (int i = 0; i < kTables; ++i) {
            create.push_back(fmt::format(
                "CREATE TABLE {}.t{} (id int PRIMARY KEY, v text{})", kSchema, i,
                i % 10 == 1 ? fmt::format(", p int REFERENCES {}.t{}(id)", kSchema, i - 1) : ""));
        }
        create.push_back(fmt::format(
            "INSERT INTO {}.t0 SELECT g, 'v' || g FROM generate_series(1, 1000) g", kSchema));
        create.push_back(fmt::format("CREATE TABLE {}.done (id int)", kSchema));
        for (int i = 0; i < kTables; ++i)
            create.push_back(fmt::format("INSERT INTO {}.done VALUES ({})", kSchema, i));
        return postgres_bench_table(std::string(kSchema) + ".done", kTables, create);
    }();
    return driver;
}

double velmo_ms = 0;

void overview_of_500_tables(benchmark::State& state) {
    auto& app = offscreen_application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        velmo::ui::content::overview::OverviewSource source;
        source.connection_id = "bench";
        source.driver = driver;
        source.database = bench_env("VELMO_TEST_PG_DATABASE");
        source.schema = kSchema;
        source.kind_label = "PostgreSQL";
        const auto start = Clock::now();
        OverviewPage page(source);
        bool loaded = false;
        QObject::connect(&page, &OverviewPage::loaded, [&] { loaded = true; });
        page.resize(1200, 800);
        page.show();
        while (!loaded) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        app.processEvents();
        page.repaint();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    velmo_ms = total / static_cast<double>(state.iterations());
    state.counters["overview_ms"] = velmo_ms;
}

void psql_dt_plus(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    setenv("PGPASSWORD", bench_env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "psql -X 'host={} port={} user={} dbname={} sslmode=disable' -c '\\dt+ {}.*' > /dev/null",
        bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
        bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"), kSchema);
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("psql failed");
            return;
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    unsetenv("PGPASSWORD");
    const double psql_ms = total / static_cast<double>(state.iterations());
    state.counters["psql_ms"] = psql_ms;
    if (velmo_ms > 0) {
        state.counters["velmo_over_psql"] = velmo_ms / psql_ms;
        fmt::print("overview of {} tables: Velmo {:.1f} ms / psql \\dt+ {:.1f} ms = {:.2f}\n",
                   kTables, velmo_ms, psql_ms, velmo_ms / psql_ms);
    }
}

BENCHMARK(overview_of_500_tables)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(psql_dt_plus)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
