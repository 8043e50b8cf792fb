// Reads 1,000,000 rows x 5 columns (integer, big integer, float, text, date-time) from the
// ClickHouse test server. Velmo's side is this program started again: it connects over HTTP as
// the application does, reads every row into a QueryResult (the binary Native format), reads
// the cells of a grid's first screen and exits ("read"), or reads the display text of every
// cell as the grid paints it scrolled through ("every"), or runs the grid's column-width pass over
// the result as the grid does when a large result opens and then reads the first screen ("widths":
// the result as the grid holds it once its widths are measured). The peers, whole processes too,
// alternated with it in the same run: the server's own command-line client connecting and writing
// the same rows as TSV to /dev/null (who goes first alternating too), and curl connecting and
// fetching the same HTTP answer Velmo reads, thrown away unread (what the answer itself costs).
// Each side is also run on the same SELECT with LIMIT 0 beside it, so the work apart from start and
// connection and each side's peak memory over its own are printed too, beside the whole peaks.
// The writing points: Velmo reads the result as the grid holds it, then copies every cell (select
// all, copy: the clipboard's text, written to a file) or exports it as a TSV file, beside the
// client writing the same rows as TSV into a file in the same folder.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "clickhouse_bench_table.h"
#include "grid_reading.h"
#include "read_compare.h"
#include "transfer/export_file.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"

namespace {

using velmo::bench::clickhouse_env;
using velmo::bench::clickhouse_table;
using velmo::bench::kClickHouseRows;
using velmo::db::clickhouse::ClickHouseDriver;

std::string select_sql(bool empty) {
    return "SELECT * FROM " + clickhouse_table() + (empty ? " LIMIT 0" : "");
}

// Pairs of runs a median is taken over: the machine is shared.
constexpr int kPairs = 7;

using velmo::bench::Reading;

// Velmo's side: connect, read every row of the SELECT (or none, with LIMIT 0), then the display
// text of the first screen's cells (after the width pass, for `Widths`) or of every cell; 0 when
// all came.
int velmo_read(Reading reading) {
    auto driver = ClickHouseDriver::connect(velmo::bench::clickhouse_settings(), std::nullopt);
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result =
        (*session)->execute(select_sql(reading == Reading::Empty), {.max_rows = kClickHouseRows});
    return velmo::bench::use_result(result, reading == Reading::Empty ? 0 : kClickHouseRows,
                                    reading);
}

// Velmo's side of a writing point: connect, read every row of the SELECT (or none, with `empty`)
// as the grid holds it, then copy every cell into `path` ("copy") or export the rows to `path` as
// TSV ("export"); 0 when all came and were written.
int velmo_write(const std::string& how, const std::string& path, bool empty) {
    auto driver = ClickHouseDriver::connect(velmo::bench::clickhouse_settings(), std::nullopt);
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    auto result = (*session)->execute(select_sql(empty), {.max_rows = kClickHouseRows});
    if (!result || result->first_rows() == nullptr ||
        result->first_rows()->row_count() != (empty ? 0 : kClickHouseRows))
        return 1;
    auto held = std::make_shared<velmo::db::driver::ResultSet>(
        std::move(std::get<velmo::db::driver::ResultSet>(result->statements.front())));
    namespace grid = velmo::ui::content::grid;
    if (how == "copy") {
        grid::GridState state;
        state.range_selection = true;
        state.set_result(held);
        grid::selection::select_all(state);
        const auto text = grid::selection_copy_text(state, std::nullopt);
        if (!text && !empty) return 1;
        std::ofstream out(path, std::ios::binary);
        out << text.value_or("") << (text && !text->empty() ? "\n" : "");
        return out.good() ? 0 : 1;
    }
    velmo::transfer::ExportFormat format;
    format.csv.delimiter = '\t';
    format.csv.header = false;
    format.csv.null_as_text = true;
    std::atomic<std::uint64_t> progress = 0;
    const std::atomic<bool> cancel = false;
    const auto outcome = velmo::transfer::write_export(
        *held, format, path, progress, cancel, velmo::transfer::engine_rows_check(*driver, format));
    return std::holds_alternative<velmo::transfer::outcome::Done>(outcome) ? 0 : 1;
}

// One side's whole runs beside its empty runs.
struct Runs {
    std::vector<double> seconds, work, peak, peak_over;
};

bool run_side(const velmo::bench::Side& side, const std::vector<std::string>& env, Runs& runs) {
    double empty_seconds = 0, empty_peak = 0, seconds = 0, peak = 0;
    if (!velmo::bench::run_child(side.empty, env, &empty_seconds, &empty_peak) ||
        !velmo::bench::run_child(side.work, env, &seconds, &peak))
        return false;
    runs.seconds.push_back(seconds);
    runs.work.push_back(seconds - empty_seconds);
    runs.peak.push_back(peak);
    runs.peak_over.push_back(std::max(0.0, peak - empty_peak));
    return true;
}

double load_average() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// Velmo's side and the client's alternated `kPairs` times, who goes first alternating: the
// medians of time and of peak memory, whole and over each side's empty run, and their ratios.
void compare_sides(benchmark::State& state, const velmo::bench::Side& velmo,
                   const velmo::bench::Side& peer) {
    const std::vector<std::string> secret = velmo::bench::clickhouse_client_secret();
    Runs ours, theirs;
    const double load_before = load_average();
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) {
            const bool velmo_first = i % 2 == 1;
            if ((velmo_first && !run_side(velmo, secret, ours)) ||
                !run_side(peer, secret, theirs) ||
                (!velmo_first && !run_side(velmo, secret, ours))) {
                state.SkipWithError("a side failed");
                return;
            }
        }
    }
    using velmo::bench::median;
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
    state.counters["load"] = (load_before + load_average()) / 2;
}

void compare_with_client(benchmark::State& state, Reading reading) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const auto client = [](bool empty) {
        return velmo::bench::clickhouse_client(select_sql(empty), "TSV", "/dev/null");
    };
    compare_sides(state,
                  {velmo::bench::side_command({velmo::bench::reading_word(reading)}),
                   velmo::bench::side_command({"empty"})},
                  {client(false), client(true)});
}

// The grid's case: the whole result read, its first screen shown; the same once the grid's
// width pass has gone over every row; and every cell's text read, as the client writes every
// value.
void BM_ClickHouseReadBesideClient(benchmark::State& state, Reading reading) {
    compare_with_client(state, reading);
}

BENCHMARK_CAPTURE(BM_ClickHouseReadBesideClient, first_screen, Reading::Screen)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClickHouseReadBesideClient, after_widths, Reading::Widths)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClickHouseReadBesideClient, every_cell, Reading::Every)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// Every cell copied, or the rows exported as TSV, each side writing its own file in one folder.
void BM_ClickHouseWriteBesideClient(benchmark::State& state, const char* how) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const velmo::bench::RunFolder folder;
    const std::string ours = (folder.path() / "velmo.tsv").string();
    const std::string theirs = (folder.path() / "client.tsv").string();
    const auto client = [&theirs](bool empty) {
        return velmo::bench::clickhouse_client(select_sql(empty), "TSV", theirs);
    };
    compare_sides(
        state,
        {velmo::bench::side_command({how, ours}), velmo::bench::side_command({how, ours, "empty"})},
        {client(false), client(true)});
}

BENCHMARK_CAPTURE(BM_ClickHouseWriteBesideClient, copy_all, "copy")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ClickHouseWriteBesideClient, export_tsv, "export")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// The floor of the HTTP answer: curl fetching what Velmo reads, thrown away unread. How close
// Velmo comes to it is what the reader itself costs.
void BM_ClickHouseReadBesideHttpFetch(benchmark::State& state) {
    if (!velmo::bench::clickhouse_table_ready()) {
        state.SkipWithError("ClickHouse test server not reachable (source servers.env)");
        return;
    }
    const auto fetch = [](bool empty) {
        return fmt::format(
            "curl -sf -H \"X-ClickHouse-User: {}\" -H \"X-ClickHouse-Key: $VELMO_BENCH_CH_PW\" "
            "--data-binary {} http://{}:{}/ -o /dev/null",
            clickhouse_env("VELMO_TEST_CLICKHOUSE_USER"),
            velmo::bench::shell_word(select_sql(empty) + " FORMAT Native"),
            clickhouse_env("VELMO_TEST_CLICKHOUSE_HOST"),
            clickhouse_env("VELMO_TEST_CLICKHOUSE_PORT"));
    };
    const velmo::bench::Side velmo{velmo::bench::side_command({"read"}),
                                   velmo::bench::side_command({"empty"})};
    velmo::bench::compare_whole(state, static_cast<double>(kClickHouseRows) * 5, velmo,
                                {fetch(false), fetch(true)},
                                velmo::bench::clickhouse_client_secret());
}

BENCHMARK(BM_ClickHouseReadBesideHttpFetch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side read (widths: after the grid's width pass; every: every cell's text too; empty: the
// same SELECT with LIMIT 0), one read as Velmo's side of a run; with --side copy|export FILE
// [empty], one writing run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() >= 2 && (args[0] == "copy" || args[0] == "export"))
            return velmo_write(args[0], args[1], args.size() == 3 && args[2] == "empty");
        const auto reading = args.size() == 1 ? velmo::bench::reading_of(args[0]) : std::nullopt;
        return reading ? velmo_read(*reading) : 2;
    });
}
