// Switches the current row of a 100-column table tab on the PostgreSQL test server and times the
// details panel's update and paint (aim: under 16 ms a switch). Beside it, the whole task as a
// user does it, in two whole processes alternating who goes first: Velmo (this program started
// again with --side) connects, opens the tab with the details panel on the offscreen screen and
// shows each of the table's 200 rows in the panel in turn, painted; psql connects and prints each
// of the same rows expanded (\x), one statement a row. Needs the VELMO_TEST_PG_* variables of
// .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "postgres_bench_table.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/details/field_row.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/background_task.h"
#include "ui_pair.h"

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

// Shows each row of `rows` in the panel in turn, painted; false when the panel shows another or
// its first text field's editor holds another row's value.
template <typename Each>
bool switch_rows(DetailsPanel& panel, TableTab& tab, std::size_t rows, Each each) {
    for (std::size_t row = 0; row < rows; ++row) {
        each([&] {
            tab.grid()->state().selected_rows = {row};
            emit tab.detail_changed();
            panel.repaint();
        });
        const auto shown = panel.selected_row();
        if (!shown || shown->row != row) return false;
        const auto* first = panel.field_editor(1);
        if (!first || first->toPlainText() !=
                          QString::fromStdString(fmt::format("value {} of column 1", row + 1)))
            return false;
    }
    return true;
}

// The tab's first page loaded beside the panel in one shown window.
struct Window {
    QWidget window;
    DetailsPanel* panel = new DetailsPanel({nullptr, nullptr, "bench", &window});
    TableTab tab;

    explicit Window(std::shared_ptr<velmo::db::driver::Driver> driver)
        : tab(std::move(driver), {"", "public", kTable}, 300) {
        panel->resize(420, 900);
        run_until([this] { return !tab.loading(); });
        window.show();
        panel->set_source(&tab);
    }
};

void details_row_switch(benchmark::State& state) {
    offscreen_application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    Window shown(driver);
    using Clock = std::chrono::steady_clock;
    double total = 0;
    std::size_t switches = 0;
    for (auto _ : state) {
        if (!switch_rows(*shown.panel, shown.tab, kRows, [&](const auto& step) {
                const auto start = Clock::now();
                step();
                total += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            })) {
            state.SkipWithError("the panel shows another row");
            return;
        }
        switches += kRows;
    }
    state.counters["switch_ms"] = total / static_cast<double>(switches);
}

// Velmo's side of the pair: every row shown in the panel in turn after a new connection; 0 when
// each was.
int details_side() {
    offscreen_application();
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    bool shown = false;
    {
        Window window(*driver);
        shown = switch_rows(*window.panel, window.tab, kRows, [](const auto& step) { step(); });
    }
    velmo::ui::kit::wait_for_background_jobs();
    return shown ? 0 : 1;
}

void details_of_every_row_beside_psql(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    std::string statements;
    for (std::uint64_t id = 1; id <= kRows; ++id)
        statements += " -c " + velmo::bench::shell_word(
                                   fmt::format("SELECT * FROM {} WHERE id = {}", kTable, id));
    velmo::bench::run_pair(state, fmt::format("details of {} rows in turn / psql \\x", kRows),
                           velmo::bench::side_command({"details"}),
                           velmo::bench::psql_command(statements, "-x"),
                           velmo::bench::postgres_env());
}

BENCHMARK(details_row_switch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(details_of_every_row_beside_psql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side details, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 && args[0] == "details" ? details_side() : 2;
    });
}
