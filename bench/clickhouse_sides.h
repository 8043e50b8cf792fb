#pragma once

// What the ClickHouse benchmarks' Velmo sides and the server's own client share: the SELECT of the
// benchmark table, the pairs of whole runs alternated, each beside its run on the same SELECT
// with LIMIT 0, and the medians and ratios printed. Needs the VELMO_TEST_CLICKHOUSE_* variables of
// .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "clickhouse_bench_table.h"
#include "read_compare.h"

namespace velmo::bench {

inline std::string select_sql(bool empty) {
    return "SELECT * FROM " + clickhouse_table() + (empty ? " LIMIT 0" : "");
}

// Pairs of runs a median is taken over: the machine is shared.
inline constexpr int kPairs = 7;

// One side's whole runs beside its empty runs.
struct Runs {
    std::vector<double> seconds, work, peak, peak_over;
};

inline bool run_side(const Side& side, const std::vector<std::string>& env, Runs& runs) {
    double empty_seconds = 0, empty_peak = 0, seconds = 0, peak = 0;
    if (!run_child(side.empty, env, &empty_seconds, &empty_peak) ||
        !run_child(side.work, env, &seconds, &peak))
        return false;
    runs.seconds.push_back(seconds);
    runs.work.push_back(seconds - empty_seconds);
    runs.peak.push_back(peak);
    runs.peak_over.push_back(std::max(0.0, peak - empty_peak));
    return true;
}

inline double one_minute_load() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Velmo's side and the client's alternated `kPairs` times, who goes first alternating: the
// medians of time and of peak memory, whole and over each side's empty run, and their ratios.
// With `velmo_wrote`, what Velmo's side wrote is looked at after each of its runs, outside its
// time, and the run fails when it is short.
inline void compare_sides(benchmark::State& state, const Side& velmo, const Side& peer,
                          const std::function<bool()>& velmo_wrote = {}) {
    const std::vector<std::string> secret = clickhouse_client_secret();
    Runs ours, theirs;
    const double load_before = one_minute_load();
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const auto run_velmo = [&] {
                return run_side(velmo, secret, ours) && (!velmo_wrote || velmo_wrote());
            };
            if (!alternated(static_cast<std::size_t>(i), run_velmo,
                            [&] { return run_side(peer, secret, theirs); })) {
                state.SkipWithError("a side failed, or Velmo's wrote short");
                return;
            }
        }
    }
    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0; };
    const double mib = 1048576.0;
    state.counters["velmo_s"] = median(ours.seconds);
    state.counters["client_s"] = median(theirs.seconds);
    state.counters["ratio"] = ratio(median(ours.seconds), median(theirs.seconds));
    state.counters["work_ratio"] = ratio(median(ours.work), median(theirs.work));
    state.counters["velmo_peak_MiB"] = median(ours.peak) / mib;
    state.counters["client_peak_MiB"] = median(theirs.peak) / mib;
    state.counters["peak_ratio"] = ratio(median(ours.peak), median(theirs.peak));
    state.counters["velmo_over_MiB"] = median(ours.peak_over) / mib;
    state.counters["client_over_MiB"] = median(theirs.peak_over) / mib;
    state.counters["over_ratio"] = ratio(median(ours.peak_over), median(theirs.peak_over));
    state.counters["load"] = (load_before + one_minute_load()) / 2;
}

// The driver and every row of the SELECT (none, with `empty`) as the grid holds them; no rows
// when the read failed or came short.
struct HeldRows {
    std::shared_ptr<db::clickhouse::ClickHouseDriver> driver;
    std::shared_ptr<const db::driver::ResultSet> rows;
};

// A side that fails says why on its error output, which the benchmark's own shows.
inline HeldRows held_rows(bool empty) {
    auto driver = db::clickhouse::ClickHouseDriver::connect(clickhouse_settings(), std::nullopt);
    if (!driver) {
        fmt::print(stderr, "connect: {}\n", driver.error().display());
        return {};
    }
    auto session = (*driver)->open_session({});
    if (!session) {
        fmt::print(stderr, "session: {}\n", session.error().display());
        return {};
    }
    auto result = (*session)->execute(select_sql(empty), {.max_rows = kClickHouseRows});
    if (!result) {
        fmt::print(stderr, "read: {}\n", result.error().display());
        return {};
    }
    if (result->first_rows() == nullptr ||
        result->first_rows()->row_count() != (empty ? 0 : kClickHouseRows)) {
        fmt::print(stderr, "read: {} rows\n",
                   result->first_rows() ? result->first_rows()->row_count() : 0);
        return {};
    }
    return {*driver, std::make_shared<db::driver::ResultSet>(
                         std::move(std::get<db::driver::ResultSet>(result->statements.front())))};
}

// Every cell copied, or the rows exported as TSV, each side writing its own file in one folder;
// with `check`, Velmo's file is checked after each of its runs.
inline void BM_ClickHouseWriteBesideClient(benchmark::State& state, const char* how,
                                           bool (*check)(const std::string& path) = nullptr) {
    if (!clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const RunFolder folder;
    const std::string ours = (folder.path() / "velmo.tsv").string();
    const std::string theirs = (folder.path() / "client.tsv").string();
    const auto client = [&theirs](bool empty) {
        return clickhouse_client(select_sql(empty), "TSV", theirs);
    };
    std::function<bool()> velmo_wrote;
    if (check) velmo_wrote = [check, &ours] { return check(ours); };
    compare_sides(state, {side_command({how, ours}), side_command({how, ours, "empty"})},
                  {client(false), client(true)}, velmo_wrote);
}

}  // namespace velmo::bench
