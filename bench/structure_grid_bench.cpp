// The structure grid rebuilt after an edit of a 200-column table (a SQLite file in process: the
// rebuild reads nothing from the server), beside the peer: a bare QTableWidget filled with the
// same 200 × 8 texts, which is what any table view pays to show them. Both sides alternate; the
// counters are medians and Velmo ÷ peer. Aim: under 16 ms, one frame.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTableWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "db/structure/draft.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "ui/content/structure/structure_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace structure_ui = velmo::ui::content::structure;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void BM_StructureGridRebuildBesideBareTable(benchmark::State& state) {
    offscreen_application();
    const velmo::bench::RunFolder folder;
    const auto path = (folder.path() / "wide.db").string();
    std::ofstream(path).close();
    auto driver = velmo::db::sqlite::SqliteDriver::create(path);
    if (!driver) return state.SkipWithError("could not create the database");
    std::string columns = "id INTEGER PRIMARY KEY";
    for (int i = 1; i < 200; ++i)
        columns += fmt::format(", c{} {}", i,
                               i % 3 == 0   ? "TEXT DEFAULT 'x'"
                               : i % 3 == 1 ? "INTEGER NOT NULL DEFAULT 0"
                                            : "REAL");
    if (!(*driver)->execute(std::string("main"), "CREATE TABLE wide (" + columns + ")", 0))
        return state.SkipWithError("could not create the table");

    structure_ui::StructureView view;
    view.resize(1200, 800);
    view.show();
    view.set_target(*driver, std::string("bench"), std::string("main"), std::string("wide"));
    QSignalSpy loaded(&view, &structure_ui::StructureView::loaded);
    view.ensure_loaded();
    if (!loaded.wait(10000) || view.state() != structure_ui::StructureLoadState::Loaded)
        return state.SkipWithError("the structure did not load");
    std::vector<std::vector<QString>> texts;
    for (int r = 0; r < view.grid()->rowCount(); ++r) {
        texts.emplace_back();
        for (int c = 0; c < view.grid()->columnCount(); ++c)
            texts.back().push_back(view.grid()->item(r, c)->text());
    }
    QTableWidget peer;
    peer.resize(1200, 800);
    peer.show();

    std::vector<double> velmo, other;
    int edit = 0;
    for (auto _ : state) {
        // An edit commits one draft step, which rebuilds the grid.
        auto start = Clock::now();
        view.apply_draft_edit(velmo::db::structure::StructureSection::Columns, 5,
                              velmo::db::structure::kColumnName, fmt::format("renamed_{}", ++edit));
        QCoreApplication::processEvents();
        velmo.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());

        start = Clock::now();
        peer.clear();
        peer.setColumnCount(8);
        peer.setRowCount(static_cast<int>(texts.size()));
        for (std::size_t r = 0; r < texts.size(); ++r)
            for (std::size_t c = 0; c < texts[r].size(); ++c)
                peer.setItem(static_cast<int>(r), static_cast<int>(c),
                             new QTableWidgetItem(texts[r][c]));
        peer.resizeColumnsToContents();
        QCoreApplication::processEvents();
        other.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double v = median(velmo), p = median(other);
    state.counters["velmo_ms"] = v;
    state.counters["peer_ms"] = p;
    state.counters["velmo_per_peer"] = p > 0 ? v / p : 0;
    std::printf(
        "structure grid rebuild, 200 columns: Velmo %.2f ms, bare table %.2f ms, Velmo ÷ peer "
        "%.2f\n",
        v, p, p > 0 ? v / p : 0);
}

}  // namespace

BENCHMARK(BM_StructureGridRebuildBesideBareTable)->Iterations(30)->Unit(benchmark::kMillisecond);
