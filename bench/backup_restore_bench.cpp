// The SQL backup and restore against the engines' own tools, on the same table in the same run:
// a PostgreSQL backup beside pg_dump --inserts --rows-per-insert=100, its restore beside psql -f,
// a MariaDB backup beside mariadb-dump --single-transaction --extended-insert, and its restore
// beside `mariadb db < file`; and how soon a Stop ends a PostgreSQL backup and restore. Velmo's
// side is this program started again: it connects as the application does, runs the backup job
// of the one table into a file (or restores our script into an empty schema or database,
// stopping at the first failure) and exits. The tools run as whole processes too, started the
// same way; the two alternate A B B A A B…, so neither side always runs first, and the counters are
// medians with Velmo ÷ peer. Both restores read the same script, ours. The table's size is
// VELMO_BENCH_BACKUP_ROWS rows (default 300,000; about 1 GB at 5,000,000).

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backup_stop_probe.h"
#include "db/mysql/driver.h"
#include "mariadb_bench_options.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "transfer/backup/backup_job.h"
#include "transfer/backup/restore_runner.h"

namespace {

using namespace velmo;
using Clock = std::chrono::steady_clock;

std::uint64_t bench_rows() {
    const std::string text = bench_env("VELMO_BENCH_BACKUP_ROWS");
    return text.empty() ? 300000 : std::strtoull(text.c_str(), nullptr, 10);
}

double seconds_of(const std::function<bool()>& run) {
    const auto start = Clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

transfer::backup::DriverGetter getter_of(std::shared_ptr<db::driver::Driver> driver) {
    return [driver]() -> std::expected<std::shared_ptr<db::driver::Driver>, std::string> {
        return driver;
    };
}

bool back_up(std::shared_ptr<db::driver::Driver> driver, const std::string& database,
             const std::string& schema, const std::string& table,
             const std::filesystem::path& file) {
    transfer::backup::BackupJobInputs inputs;
    inputs.target = file;
    inputs.database = database;
    inputs.options.schemas = {{schema, {table}, {}}};
    inputs.driver = getter_of(std::move(driver));
    inputs.cancel = std::make_shared<std::atomic<bool>>(false);
    inputs.progress = std::make_shared<transfer::backup::BackupProgress>();
    return std::holds_alternative<transfer::backup::job_end::Completed>(
        transfer::backup::run_backup_job(inputs));
}

// Our script `file` restored statement by statement into `target`, stopping at the first failure.
bool restore(std::shared_ptr<db::driver::Driver> driver, const std::filesystem::path& file,
             const std::string& target) {
    transfer::backup::RestoreProgress progress;
    auto result =
        transfer::backup::open_restore_file(getter_of(std::move(driver)), file, target,
                                            transfer::backup::RestoreErrorPolicy::Stop, progress);
    return result && std::holds_alternative<transfer::backup::run_end::Finished>(result->end);
}

// The PostgreSQL tools' settings, the password among them, for their environment.
std::vector<std::string> pg_tool_env() {
    return {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD"), "PGSSLMODE=disable",
            "PGHOST=" + bench_env("VELMO_TEST_PG_HOST"),
            "PGPORT=" + bench_env("VELMO_TEST_PG_PORT"),
            "PGUSER=" + bench_env("VELMO_TEST_PG_USER")};
}

// The psql of the stop measure, started by hand: its settings before the command.
std::string pg_env() {
    return fmt::format("PGPASSWORD='{}' PGSSLMODE=disable PGHOST={} PGPORT={} PGUSER={}",
                       bench_env("VELMO_TEST_PG_PASSWORD"), bench_env("VELMO_TEST_PG_HOST"),
                       bench_env("VELMO_TEST_PG_PORT"), bench_env("VELMO_TEST_PG_USER"));
}

// Velmo's side: ENGINE backup FILE (the bench table) or ENGINE restore FILE TARGET; 0 when done.
int velmo_side(const std::vector<std::string>& args) {
    if (args.size() < 3) return 2;
    std::shared_ptr<db::driver::Driver> driver;
    std::string database, schema;
    if (args[0] == "postgres") {
        auto connected = db::postgres::connect(postgres_bench_settings());
        if (!connected) return 1;
        driver = *connected;
        database = bench_env("VELMO_TEST_PG_DATABASE");
        schema = "public";
    } else if (args[0] == "mariadb") {
        auto connected = db::mysql::MysqlDriver::connect(mariadb_bench_options());
        if (!connected) return 1;
        driver = *connected;
        database = schema = bench_env("VELMO_TEST_MARIADB_DATABASE");
    } else {
        return 2;
    }
    if (args[1] == "backup" && args.size() == 3)
        return back_up(driver, database, schema, "bench_backup", args[2]) ? 0 : 1;
    if (args[1] == "restore" && args.size() == 4) return restore(driver, args[2], args[3]) ? 0 : 1;
    return 2;
}

// One run of `command` (a tool or Velmo's side) added to `seconds`; false when it failed.
bool timed(const std::string& command, const std::vector<std::string>& env,
           std::vector<double>* seconds) {
    double wall = 0, peak = 0;
    if (!bench::run_child(command, env, &wall, &peak)) return false;
    seconds->push_back(wall);
    return true;
}

// The medians of both sides and Velmo ÷ peer, the counters' names led by `prefix`; printed as
// `what` with the load.
void report(benchmark::State& state, const std::string& what, const std::vector<double>& ours,
            const std::vector<double>& peer, const std::string& prefix = "") {
    const double velmo = bench::median(ours);
    const double other = bench::median(peer);
    state.counters[prefix + "velmo_s"] = velmo;
    state.counters[prefix + "peer_s"] = other;
    state.counters[prefix + "velmo_per_peer"] = other > 0 ? velmo / other : 0;
    std::printf(
        "%s: velmo %.3f s, peer %.3f s (medians of %zu pairs), Velmo ÷ peer %.2f; load %s\n",
        what.c_str(), velmo, other, ours.size(), other > 0 ? velmo / other : 0,
        bench::load_average().c_str());
    std::fflush(stdout);
}

const std::filesystem::path kFolder =
    std::filesystem::temp_directory_path() / ("velmo-backup-bench-" + std::to_string(::getpid()));

// The restore of our script beside the engine's own client, and the script's size.
void report_restore(benchmark::State& state, const std::string& what,
                    const std::vector<double>& ours, const std::vector<double>& peer) {
    report(state, what, ours, peer, "restore_");
    state.counters["script_mb"] =
        static_cast<double>(std::filesystem::file_size(kFolder / "ours.sql")) / 1e6;
}

std::shared_ptr<db::postgres::PostgresDriver> postgres_backup_table(std::uint64_t rows) {
    return postgres_bench_table(
        "bench_backup", rows,
        {fmt::format("CREATE TABLE bench_backup AS SELECT i AS id, 'name ' || "
                     "i AS name, i * 1.5 AS amount, "
                     "now() - i * interval '1 second' AS made, CASE WHEN i % "
                     "7 = 0 THEN NULL ELSE md5(i::text) END AS note, "
                     "i % 3 = 0 AS flag FROM generate_series(1, {}) i",
                     rows),
         "ALTER TABLE bench_backup ADD PRIMARY KEY (id)"});
}

// The driver over the benchmark table and an empty work folder; none (the run skipped) without
// the server.
std::shared_ptr<db::postgres::PostgresDriver> postgres_bench_start(benchmark::State& state,
                                                                   std::uint64_t rows) {
    auto driver = postgres_backup_table(rows);
    if (!driver) {
        state.SkipWithError("PostgreSQL test server unavailable");
        return nullptr;
    }
    std::filesystem::create_directories(kFolder);
    return driver;
}

void PostgresBackupAndRestore(benchmark::State& state) {
    const std::uint64_t rows = bench_rows();
    auto driver = postgres_bench_start(state, rows);
    if (!driver) return;
    const std::string database = bench_env("VELMO_TEST_PG_DATABASE");
    const std::string ours = (kFolder / "ours.sql").string();
    const std::vector<std::string> env = pg_tool_env();
    std::vector<double> backup_ours, backup_peer, restore_ours, restore_peer;
    std::size_t round = 0;
    for (auto _ : state) {
        const bool backed_up = bench::alternated(
            round,
            [&] {
                return timed(bench::side_command({"postgres", "backup", ours}), env, &backup_ours);
            },
            [&] {
                return timed(
                    fmt::format("{} --inserts --rows-per-insert=100 -t bench_backup {} > {}",
                                bench::postgres_command("pg_dump"), bench::shell_word(database),
                                bench::shell_word((kFolder / "peer.sql").string())),
                    env, &backup_peer);
            });
        if (!backed_up) {
            state.SkipWithError("a backup failed");
            return;
        }
        // Both restores go into a schema of their own, made empty each time.
        for (const char* schema : {"bench_restore_ours", "bench_restore_peer"}) {
            (void)driver->execute(std::nullopt,
                                  fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema), 0);
            (void)driver->execute(std::nullopt, fmt::format("CREATE SCHEMA {}", schema), 0);
        }
        const bool restored = bench::alternated(
            round,
            [&] {
                return timed(
                    bench::side_command({"postgres", "restore", ours, "bench_restore_ours"}), env,
                    &restore_ours);
            },
            [&] {
                return timed(fmt::format("env PGOPTIONS='-c search_path=bench_restore_peer' {} "
                                         "-X -q -v ON_ERROR_STOP=1 -d {} -f {} > /dev/null",
                                         bench::postgres_command("psql"),
                                         bench::shell_word(database), bench::shell_word(ours)),
                             env, &restore_peer);
            });
        if (!restored) {
            state.SkipWithError("a restore failed");
            return;
        }
        ++round;
    }
    report(state, "PostgreSQL backup / pg_dump", backup_ours, backup_peer);
    report_restore(state, "PostgreSQL restore / psql -f", restore_ours, restore_peer);
    for (const char* schema : {"bench_restore_ours", "bench_restore_peer"})
        (void)driver->execute(std::nullopt, fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema),
                              0);
    std::filesystem::remove_all(kFolder);
}
BENCHMARK(PostgresBackupAndRestore)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

// Whether a session of `database` sleeps in pg_sleep within a minute, asked every 5 ms (our
// session runs a SELECT as a cursor's FETCH, so the wait event tells, not the text).
bool server_sleeps_in(const db::driver::Driver& driver, const std::string& database) {
    const std::string sql =
        "SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND wait_event = 'PgSleep' "
        "AND datname = '" +
        database + "'";
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (Clock::now() < deadline) {
        auto count = driver.execute(std::nullopt, sql, 1);
        if (count && db::driver::cell_display_text(*count->first_cell()) != "0") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// How soon a Stop takes effect: in a backup, raised from another thread in the middle of the
// table, beside the time one 1,000-row batch takes in the same run; in a restore, during a long
// statement, beside psql stopped with Ctrl+C (SIGINT) in the same statement.
void PostgresStops(benchmark::State& state) {
    const std::uint64_t rows = bench_rows();
    auto driver = postgres_bench_start(state, rows);
    if (!driver) return;
    const std::string database = bench_env("VELMO_TEST_PG_DATABASE");
    transfer::backup::BackupJobInputs inputs;
    inputs.target = kFolder / "stopped.sql";
    inputs.database = database;
    inputs.options.schemas = {{"public", {"bench_backup"}, {}}};
    inputs.driver = getter_of(driver);
    const double whole = seconds_of(
        [&] { return back_up(driver, database, "public", "bench_backup", kFolder / "whole.sql"); });
    const double batch_ms = whole * 1000 / (static_cast<double>(rows) / 1000);
    const std::string sleeper = "SELECT pg_sleep(60)";
    std::ofstream(kFolder / "sleep.sql") << sleeper << ";\n";
    std::vector<double> backup_ms, rows_after, restore_ms, psql_ms;
    for (auto _ : state) {
        const auto probe =
            bench::stop_backup_after(inputs, std::chrono::duration<double>(whole * 0.3));
        backup_ms.push_back(probe.latency_ms);
        rows_after.push_back(probe.rows_after);

        transfer::backup::RestoreProgress progress;
        std::thread restore_job([&] {
            (void)transfer::backup::open_restore_file(
                getter_of(driver), kFolder / "sleep.sql", std::string("public"),
                transfer::backup::RestoreErrorPolicy::Stop, progress);
        });
        server_sleeps_in(*driver, database);
        auto stopped_at = Clock::now();
        progress.stop_requested = true;
        if (auto handle = progress.cancel_copy()) handle->cancel();
        restore_job.join();
        restore_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - stopped_at).count());

        const std::string command =
            fmt::format("{} exec {} -X -q -d {} -c '{}' > /dev/null 2>&1", pg_env(),
                        bench::postgres_command("psql"), database, sleeper);
        pid_t pid = 0;
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            continue;
        server_sleeps_in(*driver, database);
        stopped_at = Clock::now();
        ::kill(pid, SIGINT);
        int status = 0;
        ::waitpid(pid, &status, 0);
        psql_ms.push_back(
            std::chrono::duration<double, std::milli>(Clock::now() - stopped_at).count());
    }
    state.counters["backup_stop_ms"] = bench::median(backup_ms);
    state.counters["batch_ms"] = batch_ms;
    state.counters["backup_stop_per_batch"] =
        batch_ms > 0 ? bench::median(backup_ms) / batch_ms : 0;
    state.counters["worst_rows_after_stop"] =
        *std::max_element(rows_after.begin(), rows_after.end());
    state.counters["restore_stop_ms"] = bench::median(restore_ms);
    state.counters["psql_stop_ms"] = bench::median(psql_ms);
    state.counters["restore_stop_per_psql"] =
        bench::median(psql_ms) > 0 ? bench::median(restore_ms) / bench::median(psql_ms) : 0;
    std::filesystem::remove_all(kFolder);
}
BENCHMARK(PostgresStops)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void MariaDbBackup(benchmark::State& state) {
    const std::uint64_t rows = bench_rows();
    const db::mysql::ConnectOptions options = mariadb_bench_options();
    auto connected = db::mysql::MysqlDriver::connect(options);
    if (!connected) {
        state.SkipWithError("MariaDB test server unavailable");
        return;
    }
    std::shared_ptr<db::driver::Driver> driver = *connected;
    const std::string database = bench_env("VELMO_TEST_MARIADB_DATABASE");
    auto count = driver->execute(std::nullopt, "SELECT count(*) FROM bench_backup", 1);
    if (!count || db::driver::cell_display_text(*count->first_cell()) != std::to_string(rows)) {
        (void)driver->execute(std::nullopt, "DROP TABLE IF EXISTS bench_backup", 0);
        (void)driver->execute(std::nullopt,
                              "CREATE TABLE bench_backup (id BIGINT PRIMARY KEY, name VARCHAR(40), "
                              "amount DOUBLE, made "
                              "DATETIME, note CHAR(32), flag BOOL) ENGINE=InnoDB",
                              0);
        (void)driver->execute(
            std::nullopt,
            fmt::format(
                "INSERT INTO bench_backup SELECT seq, CONCAT('name ', seq), seq * 1.5, NOW() - "
                "INTERVAL seq SECOND, IF(seq % 7 = 0, NULL, MD5(seq)), seq % 3 = 0 FROM "
                "seq_1_to_{}",
                rows),
            0);
    }
    std::filesystem::create_directories(kFolder);
    const std::string client =
        fmt::format("--protocol=TCP --skip-ssl -h {} -P {} -u {}", options.client.host,
                    options.client.port, options.client.user);
    const std::string script = (kFolder / "ours.sql").string();
    const std::vector<std::string> env = {"MYSQL_PWD=" + *options.client.password};
    std::vector<double> ours, peer, restore_ours, restore_peer;
    std::size_t round = 0;
    for (auto _ : state) {
        const bool backed_up = bench::alternated(
            round,
            [&] {
                return timed(bench::side_command({"mariadb", "backup", script}), env, &ours);
            },
            [&] {
                return timed(fmt::format("mariadb-dump {} --single-transaction --extended-insert "
                                         "{} bench_backup > {}",
                                         client, bench::shell_word(database),
                                         bench::shell_word((kFolder / "peer.sql").string())),
                             env, &peer);
            });
        if (!backed_up) {
            state.SkipWithError("a backup failed");
            return;
        }
        // Both restores of our script go into a database of their own, made empty each time.
        for (const char* target : {"bench_restore_ours", "bench_restore_peer"}) {
            (void)driver->execute(std::nullopt, fmt::format("DROP DATABASE IF EXISTS {}", target),
                                  0);
            (void)driver->execute(std::nullopt, fmt::format("CREATE DATABASE {}", target), 0);
        }
        const bool restored = bench::alternated(
            round,
            [&] {
                return timed(
                    bench::side_command({"mariadb", "restore", script, "bench_restore_ours"}), env,
                    &restore_ours);
            },
            [&] {
                return timed(fmt::format("mariadb {} bench_restore_peer < {}", client,
                                         bench::shell_word(script)),
                             env, &restore_peer);
            });
        if (!restored) {
            state.SkipWithError("a restore failed");
            return;
        }
        ++round;
    }
    report(state, "MariaDB backup / mariadb-dump", ours, peer);
    report_restore(state, "MariaDB restore / mariadb", restore_ours, restore_peer);
    for (const char* target : {"bench_restore_ours", "bench_restore_peer"})
        (void)driver->execute(std::nullopt, fmt::format("DROP DATABASE IF EXISTS {}", target), 0);
    std::filesystem::remove_all(kFolder);
}
BENCHMARK(MariaDbBackup)->Iterations(5)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// With --side ENGINE backup FILE or ENGINE restore FILE TARGET, Velmo's side of a run; else the
// benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_side);
}
