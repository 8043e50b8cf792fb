#pragma once

// What the view benchmarks share: Velmo's side is this program started again in a mode of its
// own (`--side MODE ...`, offscreen), doing the work from nothing (start, connect, open the view,
// wait until it is shown, exit); the peer is the tool a user would use instead doing the same
// work, as a process of its own. After one uncounted run of each (it fills the disk cache), the
// two alternate who goes first; the medians, Velmo ÷ peer and the load average are printed.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "read_compare.h"

#ifdef QT_WIDGETS_LIB
#include <QWidget>

#include "offscreen_app.h"
#endif

namespace velmo::bench {

inline constexpr int kPairs = 7;

inline std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// psql on the PostgreSQL test server without TLS, unaligned, output thrown away; `arguments` are
// its commands (already quoted). Its password comes from `postgres_env()`.
inline std::string psql_command(const std::string& arguments, const std::string& format = "-At") {
    return fmt::format(
        "{} -X {} {} {} > /dev/null", postgres_command("psql"), format,
        shell_word(fmt::format("host={} port={} user={} dbname={} sslmode=disable",
                               env_text("VELMO_TEST_PG_HOST"), env_text("VELMO_TEST_PG_PORT"),
                               env_text("VELMO_TEST_PG_USER"), env_text("VELMO_TEST_PG_DATABASE"))),
        arguments);
}

inline std::vector<std::string> postgres_env() {
    return {"PGPASSWORD=" + env_text("VELMO_TEST_PG_PASSWORD")};
}

// The mariadb client on the MariaDB test server without TLS, in batch mode, running `sql` in
// `database`, output thrown away. Its password comes from `mariadb_env()`.
inline std::string mariadb_command(const std::string& database, const std::string& sql) {
    return fmt::format("mariadb --no-defaults --skip-ssl -B -h {} -P {} -u {} {} -e {} > /dev/null",
                       env_text("VELMO_TEST_MARIADB_HOST"), env_text("VELMO_TEST_MARIADB_PORT"),
                       env_text("VELMO_TEST_MARIADB_USER"), shell_word(database), shell_word(sql));
}

inline std::vector<std::string> mariadb_env() {
    return {"MYSQL_PWD=" + env_text("VELMO_TEST_MARIADB_PASSWORD")};
}

// Both commands as whole processes, `pairs` times, who goes first alternating. Sets the
// counters and prints `what`: each side's median, their ratio and the load average at the end.
inline void run_pair(benchmark::State& state, const std::string& what,
                     const std::string& velmo_command, const std::string& peer_command,
                     const std::vector<std::string>& env, int pairs = kPairs) {
    PairRuns runs;
    for (auto _ : state) {
        double taken = 0, peak = 0;
        if (!run_child(velmo_command, env, &taken, &peak)) {
            state.SkipWithError("the Velmo side failed");
            return;
        }
        if (!run_child(peer_command, env, &taken, &peak)) {
            state.SkipWithError("the peer failed");
            return;
        }
        const char* failed = nullptr;
        if (!alternate_processes(pairs, velmo_command, peer_command, env, {}, &runs, &failed)) {
            state.SkipWithError(failed);
            return;
        }
    }
    const double v = median(runs.velmo_s), p = median(runs.peer_s);
    const double ratio = p > 0 ? v / p : 0;
    state.counters["velmo_ms"] = v * 1000;
    state.counters["peer_ms"] = p * 1000;
    state.counters["ratio"] = ratio;
    state.counters["velmo_peak_MiB"] = median(runs.velmo_peak) / 1048576.0;
    state.counters["peer_peak_MiB"] = median(runs.peer_peak) / 1048576.0;
    fmt::print(
        "{}: Velmo {:.1f} ms, peer {:.1f} ms (medians of {} pairs), Velmo ÷ peer {:.2f}; "
        "load {}\n",
        what, v * 1000, p * 1000, pairs, ratio, load_average());
    std::fflush(stdout);
}

#ifdef QT_WIDGETS_LIB
// A view of Velmo's side shown on the offscreen screen and painted once, as the user first sees
// it.
inline void show_painted(QWidget& widget, int width = 1200, int height = 800) {
    widget.resize(width, height);
    widget.show();
    QCoreApplication::processEvents();
    widget.repaint();
}
#endif

}  // namespace velmo::bench
