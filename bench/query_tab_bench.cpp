// Runs SELECT of a 1,000,000-row x 5-column table on the PostgreSQL test server in a query tab,
// beside psql reading the same rows to /dev/null: at the row limit the tab starts with (1000, the
// menu's and the preference's default), at the largest limit the menu and the preference offer
// (10,000), and the whole table (a limit of its row count, which is no menu choice; psql reads the
// same rows with LIMIT). Velmo's side is this program started again with --side: it connects,
// opens a tab on the offscreen screen, runs the statement through the tab's run path (statement
// choice, guards, background run on the tab's session) until the rows sit in the result grid and
// it is painted, and exits. psql's side connects, reads and prints the rows and exits. Needs the
// VELMO_TEST_PG_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "postgres_bench_table.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/background_task.h"
#include "ui_pair.h"

namespace {

using velmo::ui::content::query_tab::QueryTab;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_query_tab_1m";

bool make_table() {
    return postgres_bench_table(kTable, kRows, postgres_mixed_table(kTable, kRows)) != nullptr;
}

// Velmo's side: a tab opened on a new connection, the statement run at `limit` rows, the grid
// shown; 0 when it holds them all.
int query_tab_side(std::uint64_t limit) {
    offscreen_application();
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    bool shown = false;
    {
        QueryTab tab([](const std::string&) {
            return velmo::ui::content::query_tab::GuardProfile{
                "bench", velmo::storage::WriteProtection::Off};
        });
        velmo::bench::show_painted(tab);
        tab.set_connection("bench", *driver, bench_env("VELMO_TEST_PG_DATABASE"));
        tab.runner().set_row_limit(limit);
        tab.runner().set_statement_timeout(std::nullopt);
        tab.set_sql(QString::fromStdString(fmt::format("SELECT * FROM {}", kTable)));
        tab.execute(true);
        run_until([&] { return !tab.runner().running(); });
        tab.repaint();
        shown = tab.grid().row_count() == limit;
    }
    velmo::ui::kit::wait_for_background_jobs();
    return shown ? 0 : 1;
}

void query_tab_beside_psql(benchmark::State& state) {
    const auto limit = static_cast<std::uint64_t>(state.range(0));
    if (!make_table()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The tab reads the statement as written and stops at its limit; psql is given the LIMIT.
    velmo::bench::run_pair(
        state, fmt::format("query tab, {} rows x 5 / psql -At", limit),
        velmo::bench::side_command({"query-tab", std::to_string(limit)}),
        velmo::bench::psql_command("-c " + velmo::bench::shell_word(fmt::format(
                                               "SELECT * FROM {} LIMIT {}", kTable, limit))),
        velmo::bench::postgres_env());
}

BENCHMARK(query_tab_beside_psql)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(static_cast<std::int64_t>(kRows))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side query-tab LIMIT, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 2 || args[0] != "query-tab") return 2;
        return query_tab_side(std::stoull(args[1]));
    });
}
