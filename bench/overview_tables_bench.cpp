// Opens the overview page of a PostgreSQL schema of 500 tables on the test server until its cards
// are filled and painted, beside psql listing the same tables with their sizes (\dt+) in the same
// run (aim: under 1 s on loopback). Both sides are whole processes alternating who goes first;
// Velmo's is this program started again with --side: start, connect, the page shown on the
// offscreen screen until it is loaded and painted, exit. Needs the VELMO_TEST_PG_* variables of
// .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "db/postgres/driver.h"
#include "postgres_bench_table.h"
#include "ui/content/overview/overview_page.h"
#include "ui/kit/background_task.h"
#include "ui_pair.h"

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

// Velmo's side: the page opened on a new connection, shown until its cards are filled; 0 when
// it loaded.
int overview_side() {
    offscreen_application();
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    velmo::ui::content::overview::OverviewSource source;
    source.connection_id = "bench";
    source.driver = *driver;
    source.database = bench_env("VELMO_TEST_PG_DATABASE");
    source.schema = kSchema;
    source.kind_label = "PostgreSQL";
    bool loaded = false;
    {
        OverviewPage page(source);
        QObject::connect(&page, &OverviewPage::loaded, [&] { loaded = true; });
        velmo::bench::show_painted(page);
        run_until([&] { return loaded; });
        QCoreApplication::processEvents();
        page.repaint();
        loaded = loaded && page.table_sizes() && page.table_sizes()->size() >= kTables;
    }
    velmo::ui::kit::wait_for_background_jobs();
    return loaded ? 0 : 1;
}

void overview_of_500_tables(benchmark::State& state) {
    if (!bench_driver()) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    velmo::bench::run_pair(
        state, fmt::format("overview of {} tables / psql \\dt+", kTables),
        velmo::bench::side_command({"overview"}),
        velmo::bench::psql_command(
            "-c " + velmo::bench::shell_word(fmt::format("\\dt+ {}.*", kSchema)), ""),
        velmo::bench::postgres_env());
}

BENCHMARK(overview_of_500_tables)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

// With --side overview, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 1 && args[0] == "overview" ? overview_side() : 2;
    });
}
