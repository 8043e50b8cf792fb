// Runs SELECT of a 1,000,000-row x 5-column table on the PostgreSQL test server through a query
// tab's run path (statement choice, guards, background run on the tab's session) until the rows
// sit in the result grid's model, alternately with psql reading the same rows to /dev/null: at the
// row limit the tab starts with (1000, the menu's and the preference's default), at the largest
// limit the menu and the preference offer (10,000), and the whole table (a limit of its row
// count, which is no menu choice; psql reads the same rows with LIMIT). Each side's
// time is the whole read, and its peak memory is taken over its own baseline (a fresh tab from a
// process without rows; psql on an empty result). Needs the VELMO_TEST_PG_* variables of
// .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "offscreen_app.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/content/query_tab/query_tab.h"

namespace {

using velmo::ui::content::query_tab::QueryTab;

constexpr std::uint64_t kRows = 1'000'000;
constexpr const char* kTable = "velmo_bench_query_tab_1m";

std::shared_ptr<velmo::db::postgres::PostgresDriver> bench_driver() {
    static auto driver = postgres_bench_table(
        kTable, kRows,
        {fmt::format(
             "CREATE TABLE {} (id int8 PRIMARY KEY, t text, ts timestamp, n numeric(12,2), b bool)",
             kTable),
         fmt::format("INSERT INTO {} SELECT g, 'row number ' || g, timestamp '2024-01-01' + g * "
                     "interval '1 second', g / 7.0, g % 2 = 0 FROM generate_series(1, {}) g",
                     kTable, kRows)});
    return driver;
}

// One read in a new tab at `limit` rows: opened, run, the rows counted in the grid's model, the
// tab closed.
bool query_tab_read(QApplication& app,
                    const std::shared_ptr<velmo::db::postgres::PostgresDriver>& driver,
                    std::uint64_t limit) {
    QueryTab tab([](const std::string&) {
        return velmo::ui::content::query_tab::GuardProfile{"bench",
                                                           velmo::storage::WriteProtection::Off};
    });
    tab.set_connection("bench", driver, bench_env("VELMO_TEST_PG_DATABASE"));
    tab.runner().set_row_limit(limit);
    tab.runner().set_statement_timeout(std::nullopt);
    tab.set_sql(QString::fromStdString(fmt::format("SELECT * FROM {}", kTable)));
    tab.execute(true);
    while (tab.runner().running()) app.processEvents(QEventLoop::WaitForMoreEvents, 50);
    return tab.grid().row_count() == limit;
}

void query_tab_beside_psql(benchmark::State& state) {
    const auto limit = static_cast<std::uint64_t>(state.range(0));
    auto& app = offscreen_application();
    auto driver = bench_driver();
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    // The password travels in PGPASSWORD, never on the command line.
    const auto psql = [](const std::string& sql) {
        return fmt::format(
            "psql -X -At {} -c {} > /dev/null",
            velmo::bench::shell_word(
                fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                            bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                            bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
            velmo::bench::shell_word(sql));
    };
    // A first tab loads what every tab shares (editor, fonts, styles), so the runs measure the
    // rows.
    if (!query_tab_read(app, driver, limit)) {
        state.SkipWithError("the rows did not reach the grid");
        return;
    }
    // The tab reads the statement as written and stops at its limit; psql is given the LIMIT.
    velmo::bench::compare_reads(state, static_cast<double>(limit) * 5,
                                [&] { return query_tab_read(app, driver, limit); },
                                psql(fmt::format("SELECT * FROM {} LIMIT {}", kTable, limit)),
                                psql(fmt::format("SELECT * FROM {} LIMIT 0", kTable)),
                                {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
}

BENCHMARK(query_tab_beside_psql)
    ->Arg(1000)
    ->Arg(10'000)
    ->Arg(static_cast<std::int64_t>(kRows))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
