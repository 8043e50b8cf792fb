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
// The writing point: Velmo reads the result as the grid holds it, then exports it as a TSV file,
// beside the client writing the same rows as TSV into a file in the same folder.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "clickhouse_bench_table.h"
#include "clickhouse_sides.h"
#include "grid_reading.h"
#include "read_compare.h"
#include "transfer/export_file.h"

namespace {

using velmo::bench::clickhouse_env;
using velmo::bench::clickhouse_table;
using velmo::bench::kClickHouseRows;
using velmo::db::clickhouse::ClickHouseDriver;

using velmo::bench::compare_sides;
using velmo::bench::Reading;
using velmo::bench::select_sql;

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

// Velmo's side of the export: connect, read every row of the SELECT (or none, with `empty`) as
// the grid holds them, then export the rows to `path` as TSV; 0 when all came and were written.
int velmo_export(const std::string& path, bool empty) {
    const auto held = velmo::bench::held_rows(empty);
    if (!held.rows) return 1;
    velmo::transfer::ExportFormat format;
    format.csv.delimiter = '\t';
    format.csv.header = false;
    format.csv.null_as_text = true;
    std::atomic<std::uint64_t> progress = 0;
    const std::atomic<bool> cancel = false;
    const auto outcome =
        velmo::transfer::write_export(*held.rows, format, path, progress, cancel,
                                      velmo::transfer::engine_rows_check(held.driver, format));
    if (const auto* failed = std::get_if<velmo::transfer::outcome::Failed>(&outcome))
        fmt::print(stderr, "export: {}\n", failed->message);
    return std::holds_alternative<velmo::transfer::outcome::Done>(outcome) ? 0 : 1;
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

using velmo::bench::BM_ClickHouseWriteBesideClient;

// The rows exported as TSV, each side writing its own file in one folder (the copy of every cell
// is the copy benchmark's: it needs the application's clipboard, whose libraries this one leaves
// out of every side it measures).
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
// same SELECT with LIMIT 0), one read as Velmo's side of a run; with --side export FILE [empty],
// one export.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() >= 2 && args[0] == "export")
            return velmo_export(args[1], args.size() == 3 && args[2] == "empty");
        const auto reading = args.size() == 1 ? velmo::bench::reading_of(args[0]) : std::nullopt;
        return reading ? velmo_read(*reading) : 2;
    });
}
