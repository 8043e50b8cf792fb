// Run All of a script of many small statements in a query tab, beside the engine's own client
// running the same file: psql -f on the PostgreSQL test server, mariadb reading it on the MariaDB
// one. The script makes a temporary table, inserts one row per statement and counts them, so
// every run starts from nothing. Velmo's side is this program started again with --side: it
// connects, opens a tab on the offscreen screen, loads the file into the editor, runs every
// statement through the tab's Run All until the last result is listed and painted, and exits.
// Needs the VELMO_TEST_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QFile>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/kit/background_task.h"
#include "ui_pair.h"

namespace {

using velmo::ui::content::query_tab::QueryTab;

// The script: a temporary table, one-row inserts, and their count, `statements` in all; in one
// transaction, its BEGIN and COMMIT among them.
std::string script(bool postgres, int statements, bool in_transaction) {
    std::string text = postgres
                           ? "CREATE TEMP TABLE velmo_run_all (id int PRIMARY KEY, note text);\n"
                           : "CREATE TEMPORARY TABLE velmo_run_all (id int PRIMARY KEY, note "
                             "text);\n";
    if (in_transaction) text += "BEGIN;\n";
    const int inserts = statements - (in_transaction ? 4 : 2);
    for (int i = 1; i <= inserts; ++i)
        text += fmt::format("INSERT INTO velmo_run_all VALUES ({}, 'note {}');\n", i, i);
    if (in_transaction) text += "COMMIT;\n";
    text += "SELECT count(*) FROM velmo_run_all;\n";
    return text;
}

std::string script_path(bool postgres, int statements, bool in_transaction) {
    return (std::filesystem::temp_directory_path() /
            fmt::format("velmo_run_all_{}_{}{}.sql", postgres ? "pg" : "mariadb", statements,
                        in_transaction ? "_transaction" : ""))
        .string();
}

std::shared_ptr<velmo::db::driver::Driver> connect(bool postgres) {
    if (postgres) {
        auto driver = velmo::db::postgres::connect(postgres_bench_settings());
        if (driver) return *driver;
        return nullptr;
    }
    auto driver = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (driver) return *driver;
    return nullptr;
}

// Velmo's side: the file run by Run All; 0 when every statement has its result and none failed.
int run_all_side(bool postgres, const std::string& path, std::size_t statements) {
    offscreen_application();
    auto driver = connect(postgres);
    if (!driver) return 1;
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    bool done = false;
    {
        QueryTab tab([](const std::string&) {
            return velmo::ui::content::query_tab::GuardProfile{
                "bench", velmo::storage::WriteProtection::Off};
        });
        velmo::bench::show_painted(tab);
        tab.set_connection(
            "bench", driver,
            bench_env(postgres ? "VELMO_TEST_PG_DATABASE" : "VELMO_TEST_MARIADB_DATABASE"));
        tab.set_sql(QString::fromUtf8(file.readAll()));
        tab.execute(true);
        run_until([&] { return !tab.runner().running(); }, 600'000);
        tab.repaint();
        const auto& results = tab.runner().results();
        done = results.size() == statements;
        for (const auto& result : results) done = done && !result.is_failure();
    }
    velmo::ui::kit::wait_for_background_jobs();
    return done ? 0 : 1;
}

// Arguments: the engine (0 PostgreSQL, 1 MariaDB), the script's statements, and 1 where they run
// in one transaction.
void run_all_beside_client(benchmark::State& state) {
    const bool postgres = state.range(0) == 0;
    const int statements = static_cast<int>(state.range(1));
    const bool in_transaction = state.range(2) == 1;
    if (!connect(postgres)) {
        state.SkipWithError("test server not reachable (source servers.env)");
        return;
    }
    const std::string path = script_path(postgres, statements, in_transaction);
    std::ofstream(path) << script(postgres, statements, in_transaction);
    const std::string side = velmo::bench::side_command(
        {postgres ? "postgres" : "mariadb", path, std::to_string(statements)});
    const std::string shape = in_transaction ? " in a transaction" : "";
    if (postgres) {
        velmo::bench::run_pair(
            state, fmt::format("Run All, {} statements{} / psql -f", statements, shape), side,
            velmo::bench::psql_command("-f " + velmo::bench::shell_word(path)),
            velmo::bench::postgres_env());
    } else {
        velmo::bench::run_pair(
            state, fmt::format("Run All, {} statements{} / mariadb < file", statements, shape),
            side,
            fmt::format("mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} < {} > /dev/null",
                        bench_env("VELMO_TEST_MARIADB_HOST"), bench_env("VELMO_TEST_MARIADB_PORT"),
                        bench_env("VELMO_TEST_MARIADB_USER"),
                        velmo::bench::shell_word(bench_env("VELMO_TEST_MARIADB_DATABASE")),
                        velmo::bench::shell_word(path)),
            velmo::bench::mariadb_env());
    }
    std::remove(path.c_str());
}

BENCHMARK(run_all_beside_client)
    ->ArgsProduct({{0, 1}, {100, 1000, 5000}, {0}})
    ->Args({0, 1000, 1})
    ->Args({1, 1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side ENGINE FILE STATEMENTS, one run of Velmo's side.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() != 3 || (args[0] != "postgres" && args[0] != "mariadb")) return 2;
        return run_all_side(args[0] == "postgres", args[1], std::stoull(args[2]));
    });
}
