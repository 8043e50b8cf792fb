// Opens a 1,000,000-row table on the PostgreSQL test server in a table tab: the time until the
// first page sits in the grid, and until the count has come back, beside psql running the same
// two statements in the same run. Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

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
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"

namespace {

using velmo::ui::content::table_tab::TableTab;

constexpr std::uint64_t kRows = 1'000'000;
constexpr std::int64_t kPageSize = 300;
constexpr const char* kTable = "velmo_bench_table_tab_1m";

std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_driver() {
    static auto driver = postgres_bench_table(
        kTable, kRows,
        {fmt::format("CREATE TABLE {} (id int8 PRIMARY KEY, t text, n numeric(12,2), b bool)",
                     kTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, g / 7.0, g % 2 = 0 FROM "
                     "generate_series(1, {}) g",
                     kTable, kRows),
         fmt::format("ANALYZE {}", kTable)});
    return driver;
}

void table_tab_first_page_and_count(benchmark::State& state) {
    auto& app = offscreen_application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    double page_ms = 0;
    double count_ms = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto start = Clock::now();
        TableTab tab(driver, {"", "public", kTable}, kPageSize);
        while (tab.loading()) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        const auto shown = Clock::now();
        tab.count_rows();
        while (!tab.model().row_count()) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        page_ms += std::chrono::duration<double, std::milli>(shown - start).count();
        count_ms += std::chrono::duration<double, std::milli>(Clock::now() - shown).count();
        if (*tab.model().row_count() != kRows || !tab.grid()->state().result() ||
            tab.grid()->state().result()->row_count() != static_cast<std::size_t>(kPageSize)) {
            state.SkipWithError("the page or the count is wrong");
            return;
        }
    }
    state.counters["first_page_ms"] = page_ms / static_cast<double>(state.iterations());
    state.counters["count_ms"] = count_ms / static_cast<double>(state.iterations());
}

void psql_first_page_and_count(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    setenv("PGPASSWORD", bench_env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    const std::string command = fmt::format(
        "psql -X -At 'host={} port={} user={} dbname={} sslmode=disable' -c 'SELECT * FROM {} "
        "LIMIT {} OFFSET 0' "
        "-c 'SELECT count(*) FROM {}' > /dev/null",
        bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
        bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"), kTable, kPageSize,
        kTable);
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("psql failed");
            return;
        }
    }
    unsetenv("PGPASSWORD");
}

BENCHMARK(psql_first_page_and_count)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(table_tab_first_page_and_count)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
