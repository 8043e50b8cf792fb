// The processes tab's list load with many idle sessions open on the PostgreSQL and MariaDB test
// servers (500, or as many as the server's max_connections leaves room for). Velmo's side is this
// program started again: it connects as the application does, reads the list through the
// driver's process_list and exits. Its peers, whole processes too and alternated with it in the
// same run: psql reading pg_stat_activity and mariadb reading SHOW FULL PROCESSLIST, each to
// /dev/null. Each side also runs beside it on an empty answer (Velmo's driver a SELECT of no
// rows), so the work apart from start and connection is printed too. And one search keystroke
// over 500 listed sessions. Needs the VELMO_TEST_* variables of .test-servers/servers.env.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>
#include <mysql.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "db/mysql/driver.h"
#include "db/postgres/driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/content/processes_tab/process_rows.h"

namespace {

constexpr int kWantedSessions = 500;
constexpr int kSpareConnections = 30;  // the tests and the benchmark's own clients

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

velmo::db::postgres::ConnectSettings pg_settings() {
    return postgres_bench_settings();
}

// Velmo's side: connect, then the process list (or, `empty`, a SELECT of no rows); 0 when done.
template <typename Connected>
int list_once(Connected driver, bool empty, const char* empty_sql) {
    if (!driver) return 1;
    if (empty) return (*driver)->execute(std::nullopt, empty_sql, 0) ? 0 : 1;
    auto listed = (*driver)->process_list();
    return listed && !listed->empty() ? 0 : 1;
}

int velmo_side(const std::vector<std::string>& args) {
    const bool empty = args.size() == 2 && args[1] == "empty";
    if (args.empty() || args.size() > 2 || (args.size() == 2 && !empty)) return 2;
    if (args[0] == "postgres")
        return list_once(velmo::db::postgres::connect(pg_settings()), empty,
                         "SELECT 1 WHERE false");
    if (args[0] == "mariadb")
        return list_once(velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options()), empty,
                         "SELECT 1 FROM DUAL WHERE 0");
    return 2;
}

int session_count(int max_connections) {
    return std::max(0, std::min(kWantedSessions, max_connections - kSpareConnections));
}

// Idle PostgreSQL sessions, closed when it goes.
struct PgIdle {
    std::vector<PGconn*> connections;
    explicit PgIdle(int count) {
        const std::string info = fmt::format(
            "host={} port={} user={} password={} dbname={} sslmode=disable",
            env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"), env("VELMO_TEST_PG_USER"),
            env("VELMO_TEST_PG_PASSWORD"), env("VELMO_TEST_PG_DATABASE"));
        for (int i = 0; i < count; ++i) {
            PGconn* c = PQconnectdb(info.c_str());
            if (PQstatus(c) != CONNECTION_OK) {
                PQfinish(c);
                break;
            }
            PQclear(PQexec(c, "SELECT 'idle session'"));
            connections.push_back(c);
        }
    }
    ~PgIdle() {
        for (PGconn* c : connections) PQfinish(c);
    }
};

struct MyIdle {
    std::vector<MYSQL*> connections;
    explicit MyIdle(int count) {
        for (int i = 0; i < count; ++i) {
            MYSQL* c = mysql_init(nullptr);
            const std::string password = env("VELMO_TEST_MARIADB_PASSWORD");
            const std::string database = env("VELMO_TEST_MARIADB_DATABASE");
            if (!mysql_real_connect(
                    c, env("VELMO_TEST_MARIADB_HOST").c_str(),
                    env("VELMO_TEST_MARIADB_USER").c_str(), password.c_str(), database.c_str(),
                    static_cast<unsigned>(std::atoi(env("VELMO_TEST_MARIADB_PORT").c_str())),
                    nullptr, 0)) {
                mysql_close(c);
                break;
            }
            connections.push_back(c);
        }
    }
    ~MyIdle() {
        for (MYSQL* c : connections) mysql_close(c);
    }
};

void BM_PostgresProcessListBesidePsql(benchmark::State& state) {
    auto probe = velmo::db::postgres::connect(pg_settings());
    if (!probe) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    auto max = (*probe)->execute(std::nullopt, "SHOW max_connections", 1);
    const int wanted = session_count(
        max ? std::atoi(velmo::db::driver::cell_display_text(*max->first_cell()).c_str()) : 0);
    PgIdle idle(wanted);
    state.counters["idle_sessions"] = static_cast<double>(idle.connections.size());
    const auto psql = [](const std::string& sql) {
        return fmt::format("{} -X -At {} -c {} > /dev/null", velmo::bench::postgres_command("psql"),
                           velmo::bench::shell_word(fmt::format(
                               "host={} port={} user={} dbname={} sslmode=disable",
                               env("VELMO_TEST_PG_HOST"), env("VELMO_TEST_PG_PORT"),
                               env("VELMO_TEST_PG_USER"), env("VELMO_TEST_PG_DATABASE"))),
                           velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_whole(
        state, static_cast<double>(idle.connections.size()) * 8,
        {velmo::bench::side_command({"postgres"}),
         velmo::bench::side_command({"postgres", "empty"})},
        {psql("SELECT * FROM pg_stat_activity"), psql("SELECT 1 WHERE false")},
        {"PGPASSWORD=" + env("VELMO_TEST_PG_PASSWORD")});
}

void BM_MariaDbProcessListBesideClient(benchmark::State& state) {
    auto probe = velmo::db::mysql::MysqlDriver::connect(mariadb_bench_options());
    if (!probe) {
        state.SkipWithError("MariaDB test server not reachable (source servers.env)");
        return;
    }
    auto max = (*probe)->execute(std::nullopt, "SELECT @@max_connections", 1);
    const int wanted = session_count(
        max ? std::atoi(velmo::db::driver::cell_display_text(*max->first_cell()).c_str()) : 0);
    MyIdle idle(wanted);
    state.counters["idle_sessions"] = static_cast<double>(idle.connections.size());
    const auto client = [](const std::string& sql) {
        return fmt::format(
            "mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} -e {} > /dev/null",
            env("VELMO_TEST_MARIADB_HOST"), env("VELMO_TEST_MARIADB_PORT"),
            env("VELMO_TEST_MARIADB_USER"), env("VELMO_TEST_MARIADB_DATABASE"),
            velmo::bench::shell_word(sql));
    };
    velmo::bench::compare_whole(
        state, static_cast<double>(idle.connections.size()) * 8,
        {velmo::bench::side_command({"mariadb"}), velmo::bench::side_command({"mariadb", "empty"})},
        {client("SHOW FULL PROCESSLIST"), client("SELECT 1 FROM DUAL WHERE 0")},
        {"MYSQL_PWD=" + env("VELMO_TEST_MARIADB_PASSWORD")});
}

// One keystroke of the search box: the needle made and every row tested (aim: under 16 ms).
void BM_ProcessSearchKeystrokeOver500Rows(benchmark::State& state) {
    using velmo::ui::content::process_tab::ProcessRow;
    std::vector<ProcessRow> rows;
    for (std::uint64_t i = 0; i < 500; ++i) {
        ProcessRow row;
        row.id = 1000 + i;
        row.user = i % 7 == 0 ? "reporting" : "app_user";
        row.client = fmt::format("10.0.{}.{}:{}", i / 200, i % 200, 40000 + i);
        row.database = "shop";
        row.state = i % 5 == 0 ? "active" : "idle";
        row.statement = fmt::format(
            "SELECT o.id, o.total FROM orders o WHERE o.customer_id = {} ORDER BY o.created_at "
            "DESC",
            i);
        rows.push_back(std::move(row));
    }
    std::size_t shown = 0;
    for (auto _ : state) {
        const auto needle = velmo::ui::content::process_tab::search_needle("  Customer_ID = 42 ");
        auto visible = velmo::ui::content::process_tab::visible_rows(rows, needle, false);
        shown = visible.size();
        benchmark::DoNotOptimize(visible);
    }
    state.counters["shown"] = static_cast<double>(shown);
}

BENCHMARK(BM_PostgresProcessListBesidePsql)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_MariaDbProcessListBesideClient)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(BM_ProcessSearchKeystrokeOver500Rows)->Unit(benchmark::kMillisecond);

}  // namespace

// With --side ENGINE [empty], one list load as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_side);
}
