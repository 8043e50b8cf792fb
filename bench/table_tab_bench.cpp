// Opens a 1,000,000-row table on the PostgreSQL test server in a table tab: until the first page
// sits in the grid, beside psql reading the same page; and until the count has come back too,
// beside psql running the same two statements. Both sides are whole processes alternating who
// goes first; Velmo's is this program started again with --side: start, connect, the tab shown on
// the offscreen screen until the page (and the count) are in and painted, exit. Needs the
// VELMO_TEST_PG_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "postgres_bench_table.h"
#include "ui/content/grid/data_grid.h"
#include "ui/content/table_tab/table_tab.h"
#include "ui/kit/background_task.h"
#include "ui_pair.h"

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

// Velmo's side: the tab opened on a new connection until its first page is shown and, with
// `count`, until the row count has come back; 0 when both are right.
int table_tab_side(bool count) {
    offscreen_application();
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    bool shown = false;
    {
        TableTab tab(*driver, {"", "public", kTable}, kPageSize);
        velmo::bench::show_painted(tab);
        run_until([&] { return !tab.loading(); });
        if (count) {
            tab.count_rows();
            run_until([&] { return tab.model().row_count().has_value(); });
        }
        tab.repaint();
        shown = tab.grid()->state().result() &&
                tab.grid()->state().result()->row_count() == static_cast<std::size_t>(kPageSize) &&
                (!count || tab.model().row_count() == kRows);
    }
    velmo::ui::kit::wait_for_background_jobs();
    return shown ? 0 : 1;
}

void table_tab_beside_psql(benchmark::State& state, bool count) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    std::string statements = " -c " + velmo::bench::shell_word(fmt::format(
                                          "SELECT * FROM {} LIMIT {} OFFSET 0", kTable, kPageSize));
    if (count)
        statements +=
            " -c " + velmo::bench::shell_word(fmt::format("SELECT count(*) FROM {}", kTable));
    velmo::bench::run_pair(state,
                           count ? "table tab first page and count / psql both statements"
                                 : "table tab first page / psql the same page",
                           velmo::bench::side_command({"table-tab", count ? "count" : "page"}),
                           velmo::bench::psql_command(statements), velmo::bench::postgres_env());
}

void table_tab_first_page(benchmark::State& state) {
    table_tab_beside_psql(state, false);
}
void table_tab_first_page_and_count(benchmark::State& state) {
    table_tab_beside_psql(state, true);
}

BENCHMARK(table_tab_first_page)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(table_tab_first_page_and_count)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side table-tab page|count, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || args[0] != "table-tab") return 2;
        return table_tab_side(args[1] == "count");
    });
}
