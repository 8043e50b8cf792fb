// Switches the current row of a 100-column table tab on the PostgreSQL test server and times the
// details panel's update and paint, beside psql printing the same row with \x in the same run
// (aim: under 16 ms a switch). Needs the VELMO_TEST_PG_* variables of .test-servers/servers.env.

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
#include "ui/content/details/details_panel.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"

namespace {

using velmo::ui::content::details::DetailsPanel;
using velmo::ui::content::table_tab::TableTab;

constexpr std::uint64_t kRows = 200;
constexpr int kColumns = 100;
constexpr const char* kTable = "velmo_bench_details_100c";

std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_driver() {
    std::string columns = "id int8 PRIMARY KEY";
    std::string values = "g";
    for (int c = 1; c < kColumns; ++c) {
        columns += fmt::format(", c{} {}", c, c % 3 == 0 ? "int8" : "text");
        values += c % 3 == 0 ? fmt::format(", g * {}", c)
                             : fmt::format(", 'value ' || g || ' of column {}'", c);
    }
    static auto driver =
        postgres_bench_table(kTable, kRows,
                             {fmt::format("CREATE TABLE {} ({})", kTable, columns),
                              fmt::format("INSERT INTO {} SELECT {} FROM generate_series(1, {}) g",
                                          kTable, values, kRows)});
    return driver;
}

double velmo_ms = 0;
double psql_ms = 0;

void details_row_switch(benchmark::State& state) {
    auto& app = offscreen_application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    QWidget window;
    auto* panel = new DetailsPanel({nullptr, nullptr, "bench", &window});
    panel->resize(420, 900);
    TableTab tab(driver, {"", "public", kTable}, 300);
    while (tab.loading()) app.processEvents(QEventLoop::WaitForMoreEvents, 5);
    window.show();
    panel->set_source(&tab);
    std::size_t row = 0;
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        row = (row + 1) % kRows;
        const auto start = Clock::now();
        tab.grid()->state().selected_rows = {row};
        emit tab.detail_changed();
        panel->repaint();
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!panel->selected_row() || panel->selected_row()->row != row) {
            state.SkipWithError("the panel shows another row");
            return;
        }
    }
    velmo_ms = total / static_cast<double>(state.iterations());
    state.counters["switch_ms"] = velmo_ms;
}

void psql_row_expanded(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    setenv("PGPASSWORD", bench_env("VELMO_TEST_PG_PASSWORD").c_str(), 1);
    std::uint64_t id = 0;
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        id = id % kRows + 1;
        const std::string command = fmt::format(
            "psql -X -x 'host={} port={} user={} dbname={} sslmode=disable' -c 'SELECT * FROM {} "
            "WHERE id = {}' "
            "> /dev/null",
            bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
            bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"), kTable, id);
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("psql failed");
            return;
        }
        total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    unsetenv("PGPASSWORD");
    psql_ms = total / static_cast<double>(state.iterations());
    state.counters["psql_ms"] = psql_ms;
    if (velmo_ms > 0) {
        state.counters["velmo_over_psql"] = velmo_ms / psql_ms;
        fmt::print("details row switch: Velmo {:.2f} ms / psql \\x {:.2f} ms = {:.3f}\n", velmo_ms,
                   psql_ms, velmo_ms / psql_ms);
    }
}

BENCHMARK(details_row_switch)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(psql_row_expanded)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
