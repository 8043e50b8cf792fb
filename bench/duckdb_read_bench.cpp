// Reading 1,000,000 rows x 5 columns (two integers, a double, a short text, a date) through the
// DuckDB driver, beside a plain C program on the same library that fetches every chunk (no
// DuckDB command-line tool is to be had here). Velmo's side is this
// program started again with --side: it opens the file as the application does, reads the
// SELECT into a QueryResult and then does what the grid does with it: reads the display text of
// the first screen's cells ("screen"), or runs the grid's column-width pass over every row first
// ("widths"), or reads the display text of every cell as the grid paints it scrolled through
// ("every"); or, as the query tab does, reads the SELECT cut at its row cap and shows its first
// screen, beside the C program fetching the streamed chunks up to the cap. Where Velmo writes
// every cell's text, the C program has DuckDB write every value's text too (each column cast to
// VARCHAR by the engine) and reads each text's length, the same work a program showing every
// value does; the figure beside the program only touching each value is printed too
// ("..._touch_peer"), as it was measured before. Both sides are whole processes started for each
// run (open, read, let go, exit), alternated fifteen times in one run (who goes first
// alternating), each beside its own run of the same SELECT with LIMIT 0; the medians and Velmo /
// peer are printed. The database file lives in this run's own temporary folder.

#include <benchmark/benchmark.h>
#include <duckdb.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/duckdb/duckdb_driver.h"
#include "grid_reading.h"
#include "read_compare.h"

namespace {

using velmo::db::duckdb::DuckDbDriver;

constexpr std::uint64_t kRows = 1'000'000;

// Which rows the SELECT keeps: all of the table, half of it through a filter, or all of it
// through a filter (the engine then hands over chunks it built itself, not the table's own).
enum class Filter : std::uint8_t { None, Half, Every };

const char* filter_word(Filter filter) {
    return filter == Filter::Half ? "half" : filter == Filter::Every ? "every" : "none";
}

std::optional<Filter> filter_of(const std::string& word) {
    for (const Filter filter : {Filter::None, Filter::Half, Filter::Every})
        if (word == filter_word(filter)) return filter;
    return std::nullopt;
}

std::uint64_t filtered_rows(Filter filter) {
    return filter == Filter::Half ? kRows / 2 : kRows;
}

std::string select_sql(bool empty, Filter filter) {
    std::string sql = "SELECT * FROM t";
    if (filter == Filter::Half) sql += " WHERE id % 2 = 0";
    if (filter == Filter::Every) sql += " WHERE name <> ''";
    return empty ? sql + " LIMIT 0" : sql;
}

bool create_database(const std::string& path) {
    duckdb_database database = nullptr;
    duckdb_connection connection = nullptr;
    if (duckdb_open(path.c_str(), &database) != DuckDBSuccess) return false;
    bool made = duckdb_connect(database, &connection) == DuckDBSuccess &&
                duckdb_query(connection,
                             "CREATE TABLE t AS SELECT range AS id, range * 2 AS doubled, range / "
                             "3.0 AS ratio, 'name-' || range AS name, DATE '2020-01-01' + (range % "
                             "1000)::INTEGER AS day FROM range(1000000)",
                             nullptr) == DuckDBSuccess;
    duckdb_disconnect(&connection);
    duckdb_close(&database);
    return made;
}

using velmo::bench::Reading;

// Pairs of runs per case: a run takes a tenth of a second or less, so a busy moment of the
// machine moves the median of the usual five by a fifth either way.
constexpr int kPairs = 15;

// The query tab's row cap, which it always sends.
constexpr std::uint64_t kQueryTabCap = 1000;

// Velmo's side: open the file as the application does, read the rows of the SELECT (or none,
// with LIMIT 0) up to `cap`, then as `reading` says; 0 when all came.
int velmo_read(const std::string& path, Reading reading, Filter filter, std::uint64_t cap) {
    auto driver = DuckDbDriver::create(path, false);
    if (!driver) return 1;
    auto session = (*driver)->open_session({});
    if (!session) return 1;
    velmo::db::driver::RunOptions options;
    options.max_rows = cap;
    auto result = (*session)->execute(select_sql(reading == Reading::Empty, filter), options);
    return velmo::bench::use_result(
        result, reading == Reading::Empty ? 0 : std::min(filtered_rows(filter), cap), reading);
}

// What the C program does with each value: touches it as it lies, or reads the text DuckDB
// writes for it.
enum class Peer : std::uint8_t { Touch, Text };

void BM_DuckDbReadBesideCLoop(benchmark::State& state, Reading reading, bool capped,
                              Filter filter = Filter::None, Peer peer = Peer::Touch) {
    const velmo::bench::RunFolder folder;
    const std::string path = (folder.path() / "read.duckdb").string();
    if (folder.path().empty() || !create_database(path)) {
        state.SkipWithError("could not create the benchmark database");
        return;
    }
    const std::string cap = capped ? std::to_string(kQueryTabCap) : std::string();
    const auto loop = [&](bool empty) {
        return std::string(VELMO_DUCKDB_FETCH_LOOP) + (peer == Peer::Text ? " --text " : " ") +
               velmo::bench::shell_word(path) + " " +
               velmo::bench::shell_word(select_sql(empty, filter)) + (capped ? " " + cap : "") +
               " > /dev/null";
    };
    std::printf(
        "Velmo reads the result%s, then %s; the C loop fetches %s and reads every value%s\n",
        capped ? " up to the query tab's row cap" : "",
        reading == Reading::Screen   ? "the text of the first screen's cells"
        : reading == Reading::Widths ? "runs the grid's width pass over every row and "
                                       "reads the text of the first screen's cells"
                                     : "reads the text of every cell",
        capped ? "the streamed chunks up to the cap" : "every chunk",
        peer == Peer::Text ? "'s text as DuckDB writes it" : "");
    const auto side = [&](const char* word) {
        std::vector<std::string> args{word, path, filter_word(filter)};
        if (capped) args.push_back(cap);
        return velmo::bench::side_command(args);
    };
    const velmo::bench::Side velmo{side(velmo::bench::reading_word(reading)), side("empty")};
    const double cells = static_cast<double>(filtered_rows(filter)) * 5;
    velmo::bench::compare_whole(state, cells, velmo, {loop(false), loop(true)}, {}, {}, kPairs);
}

// The grid's case: its first screen shown; the same once its width pass has gone over every
// row; every cell's text read as the grid paints it scrolled through; and the query tab's
// first screen of a read cut at its row cap.
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, first_screen, Reading::Screen, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, after_widths, Reading::Widths, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, every_cell, Reading::Every, false, Filter::None,
                  Peer::Text)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, every_cell_touch_peer, Reading::Every, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, capped_first_screen, Reading::Screen, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
// The same reads of a filtered SELECT: one keeping half the rows, one keeping every row.
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, half_first_screen, Reading::Screen, false, Filter::Half)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, half_every_cell, Reading::Every, false, Filter::Half,
                  Peer::Text)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, half_every_cell_touch_peer, Reading::Every, false,
                  Filter::Half)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, filtered_first_screen, Reading::Screen, false,
                  Filter::Every)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, filtered_every_cell, Reading::Every, false,
                  Filter::Every, Peer::Text)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_DuckDbReadBesideCLoop, filtered_every_cell_touch_peer, Reading::Every, false,
                  Filter::Every)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side read FILE FILTER [CAP] (widths: after the grid's width pass; every: every cell's
// text; empty: the same SELECT with LIMIT 0; FILTER none, half or every), one read as Velmo's side
// of a run, cut at CAP rows.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        const bool sized = args.size() == 3 || args.size() == 4;
        const auto reading = sized ? velmo::bench::reading_of(args[0]) : std::nullopt;
        const auto filter = sized ? filter_of(args[2]) : std::nullopt;
        if (!reading || !filter) return 2;
        const std::uint64_t cap =
            args.size() == 4 ? std::stoull(args[3]) : velmo::db::driver::RunOptions::kNoRowLimit;
        return velmo_read(args[1], *reading, *filter, cap);
    });
}
