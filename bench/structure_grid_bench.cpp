// The structure grid rebuilt after an edit of a 200-column table (a SQLite file in process: the
// rebuild reads nothing from the server), beside the peer: a bare QTableWidget filled with the
// same 200 × 8 texts, which is what any table view pays to show them. Both sides are this program
// started again with --side: it opens the file, loads the structure view on the offscreen screen
// (the peer reads its texts from it), runs 30 rebuilds of its kind and exits; they alternate in
// one run, each beside its own run of no rebuild, so the rebuilds alone are timed too. Apart, in
// this process: the median of one rebuild against the aim of under 16 ms, one frame.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTableWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "db/sqlite/sqlite_driver.h"
#include "db/structure/draft.h"
#include "offscreen_app.h"
#include "read_compare.h"
#include "ui/content/structure/structure_view.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace structure_ui = velmo::ui::content::structure;

constexpr int kRebuilds = 30;

bool make_table(const std::string& path) {
    std::ofstream(path).close();
    auto driver = velmo::db::sqlite::SqliteDriver::create(path);
    if (!driver) return false;
    std::string columns = "id INTEGER PRIMARY KEY";
    for (int i = 1; i < 200; ++i)
        columns += fmt::format(", c{} {}", i,
                               i % 3 == 0   ? "TEXT DEFAULT 'x'"
                               : i % 3 == 1 ? "INTEGER NOT NULL DEFAULT 0"
                                            : "REAL");
    return (*driver)
        ->execute(std::string("main"), "CREATE TABLE wide (" + columns + ")", 0)
        .has_value();
}

// The structure view of the file's table, loaded and shown, and the texts of its grid.
struct Loaded {
    std::unique_ptr<structure_ui::StructureView> view;
    std::vector<std::vector<QString>> texts;
    int edits = 0;

    bool open(const std::string& path) {
        auto driver = velmo::db::sqlite::SqliteDriver::create(path);
        if (!driver) return false;
        view = std::make_unique<structure_ui::StructureView>();
        view->resize(1200, 800);
        view->show();
        view->set_target(*driver, std::string("bench"), std::string("main"), std::string("wide"));
        QSignalSpy loaded(view.get(), &structure_ui::StructureView::loaded);
        view->ensure_loaded();
        if (!loaded.wait(10000) || view->state() != structure_ui::StructureLoadState::Loaded)
            return false;
        for (int r = 0; r < view->grid()->rowCount(); ++r) {
            texts.emplace_back();
            for (int c = 0; c < view->grid()->columnCount(); ++c)
                texts.back().push_back(view->grid()->item(r, c)->text());
        }
        return true;
    }

    // An edit commits one draft step, which rebuilds the grid.
    void rebuild() {
        view->apply_draft_edit(velmo::db::structure::StructureSection::Columns, 5,
                               velmo::db::structure::kColumnName,
                               fmt::format("renamed_{}", ++edits));
        QCoreApplication::processEvents();
    }
};

// The peer's rebuild: the same texts into a bare table.
void fill(QTableWidget& table, const std::vector<std::vector<QString>>& texts) {
    table.clear();
    table.setColumnCount(8);
    table.setRowCount(static_cast<int>(texts.size()));
    for (std::size_t r = 0; r < texts.size(); ++r)
        for (std::size_t c = 0; c < texts[r].size(); ++c)
            table.setItem(static_cast<int>(r), static_cast<int>(c),
                          new QTableWidgetItem(texts[r][c]));
    table.resizeColumnsToContents();
    QCoreApplication::processEvents();
}

// One side: "velmo" or "table" rebuilt `rebuilds` times over the file at `path`; 0 when done.
int rebuild_side(const std::string& kind, const std::string& path, int rebuilds) {
    offscreen_application();
    Loaded loaded;
    if (!loaded.open(path)) return 1;
    QTableWidget table;
    table.resize(1200, 800);
    table.show();
    for (int i = 0; i < rebuilds; ++i) {
        if (kind == "velmo")
            loaded.rebuild();
        else if (kind == "table")
            fill(table, loaded.texts);
        else
            return 2;
    }
    return 0;
}

void BM_StructureGridRebuildBesideBareTable(benchmark::State& state) {
    offscreen_application();
    const velmo::bench::RunFolder folder;
    const auto path = (folder.path() / "wide.db").string();
    if (folder.path().empty() || !make_table(path))
        return state.SkipWithError("could not create the table");
    using velmo::bench::side_command;
    const auto side = [&](const std::string& kind, int rebuilds) {
        return side_command({kind, path, std::to_string(rebuilds)});
    };
    velmo::bench::compare_whole(state, kRebuilds, {side("velmo", kRebuilds), side("velmo", 0)},
                                {side("table", kRebuilds), side("table", 0)});
    const double v = state.counters["velmo_work_s"] * 1e3 / kRebuilds,
                 p = state.counters["client_work_s"] * 1e3 / kRebuilds;
    state.counters["velmo_per_peer"] = p > 0 ? v / p : 0;
    std::printf(
        "structure grid rebuild, 200 columns, the rebuilds alone: Velmo %.2f ms, bare table %.2f "
        "ms, Velmo ÷ peer %.2f\n",
        v, p, p > 0 ? v / p : 0);

    Loaded loaded;
    if (!loaded.open(path)) return state.SkipWithError("the structure did not load");
    std::vector<double> times;
    for (int i = 0; i < kRebuilds; ++i) {
        const auto start = Clock::now();
        loaded.rebuild();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double one = velmo::bench::median(times);
    state.counters["velmo_ms"] = one;
    std::printf("one rebuild in an open view: %.2f ms (median of %d; aim under 16 ms); load %s\n",
                one, kRebuilds, velmo::bench::load_average().c_str());
}

}  // namespace

BENCHMARK(BM_StructureGridRebuildBesideBareTable)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// With --side KIND FILE REBUILDS, one side of the pair.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, [](const std::vector<std::string>& args) {
        return args.size() == 3 ? rebuild_side(args[0], args[1], std::atoi(args[2].c_str())) : 2;
    });
}
