// Copies every cell of 1,000,000 rows x 5 columns (integer, big integer, float, text, date-time)
// held as the grid holds a ClickHouse result: Velmo's side is this program started again, which
// connects over HTTP as the application does, reads every row, selects all and copies as the
// grid's Copy does onto the clipboard of an offscreen application, then writes the clipboard's
// bytes (what a paste reads) to a file, checked after each run (outside its time) for every row
// and cell. The peer, a whole process too, alternated with it in the same run: the server's own
// command-line client writing the same rows as TSV into a file in the same folder. Each side is
// also run on the same SELECT with LIMIT 0 beside it, so each side's peak memory over its own is
// printed beside the whole peaks; the clipboard necessarily holds the text once beside the held
// rows, which the client never keeps.
// Needs the VELMO_TEST_CLICKHOUSE_* variables of .test-servers/servers.env in the environment.

#include <benchmark/benchmark.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse_sides.h"
#include "read_compare.h"
#include "ui/content/grid/copy_formats.h"
#include "ui/content/grid/copy_gather.h"
#include "ui/content/grid/grid_state.h"
#include "ui/content/grid/selection.h"
#include "ui/kit/copy.h"

namespace {

namespace grid = velmo::ui::content::grid;

// Velmo's side: every row of the SELECT (or none, with `empty`) held, all selected and copied
// onto the clipboard, its bytes written to `path`; 0 when all came and were written.
int velmo_copy(const std::string& path, bool empty) {
    static int argc = 1;
    static char name[] = "velmo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const QGuiApplication app(argc, argv);
    const auto held = velmo::bench::held_rows(empty);
    if (!held.rows) return 1;
    grid::GridState state;
    state.range_selection = true;
    state.set_result(held.rows);
    grid::selection::select_all(state);
    auto copied = grid::gather_copy(grid::selection_copy(std::nullopt), state, {});
    if (!copied && !empty) return 1;
    velmo::ui::kit::copy_utf8_with_notice_in_window(
        copied ? std::move(*copied) : velmo::ui::kit::ClipboardText().finish(), std::nullopt,
        nullptr);
    const QByteArray pasted =
        QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("text/plain"));
    std::ofstream out(path, std::ios::binary);
    out.write(pasted.constData(), pasted.size());
    if (!pasted.isEmpty()) out << '\n';
    return out.good() ? 0 : 1;
}

// Every row written, each of five cells (no text here holds a tab or a line break): a copy that
// lost or repeated pieces would time other work than the client's.
bool every_cell_written(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto rows = velmo::bench::kClickHouseRows;
    return static_cast<std::uint64_t>(std::ranges::count(text, '\n')) == rows &&
           static_cast<std::uint64_t>(std::ranges::count(text, '\t')) == rows * 4;
}

using velmo::bench::BM_ClickHouseWriteBesideClient;

BENCHMARK_CAPTURE(BM_ClickHouseWriteBesideClient, copy_all, "copy", every_cell_written)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace

// With --side copy FILE [empty], one copy as Velmo's side of a run.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        if (args.size() >= 2 && args[0] == "copy")
            return velmo_copy(args[1], args.size() == 3 && args[2] == "empty");
        return 2;
    });
}
