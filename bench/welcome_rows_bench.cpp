// The welcome list with many connections: rebuilding its rows (every keystroke in the search
// field and every change of the list does this) and painting one screen of cards.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>

#include "ui/brand/brand_assets.h"
#include "ui/welcome/connection_list/rows.h"
#include "ui/welcome/list/card.h"

namespace {

using namespace velmo;
using ui::welcome::connection_list::ConnectionListFilter;

// Values cycle with the index, so repeated runs build the same list. Record 12, for example, gets
// kind 0, host db12.example.com, no group (12 % 3 is 0), no tag (12 % 7 is 5) and no star (12 % 5
// is 2).
std::vector<storage::StoredConnectionConfig> records(int count) {
    std::vector<storage::StoredConnectionConfig> list;
    for (int i = 0; i < count; ++i) {
        storage::StoredConnectionConfig r;
        r.id = "conn_" + std::to_string(i);
        r.name = "Connection " + std::to_string(i);
        r.kind = static_cast<storage::DbKind>(i % 12);
        r.host = "db" + std::to_string(i) + ".example.com";
        r.port = 5432;
        r.user = "app";
        r.database = "shop";
        if (i % 3 != 0) r.group = "Group " + std::to_string(i % 40);
        if (i % 7 == 0) r.tag = "prod";
        r.starred = i % 5 == 0;
        list.push_back(std::move(r));
    }
    return list;
}

// The records and the filter are made before the timed loop, so a pass measures build_rows alone.
// DoNotOptimize keeps the otherwise unused result from being dropped.
void BM_BuildRows(benchmark::State& state, const char* search) {
    const auto list = records(static_cast<int>(state.range(0)));
    const ConnectionListFilter filter{search, {}, ui::welcome::connection_list::ListView::All};
    for (auto _ : state)
        benchmark::DoNotOptimize(ui::welcome::connection_list::build_rows(list, {}, {}, filter));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_BuildRows, all, "")->Arg(1000)->Arg(10000);
// Host names starting with "db12" number 11 among 1,000 records (12 and 120 to 129) and 111 among
// 10,000 (1200 to 1299 join them).
BENCHMARK_CAPTURE(BM_BuildRows, search, "db12")->Arg(1000)->Arg(10000);

// QApplication goes on using argc and argv after its constructor, so they are statics too, set up
// before the instance.
QApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> instance = [] {
        // The final 0 leaves a platform already chosen in the environment in force. This has to
        // come before the constructor, which loads the platform plugin.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        auto made = std::make_unique<QApplication>(argc, argv);
        ui::brand::init_assets();
        return made;
    }();
    return *instance;
}

// One screen of the welcome list: 12 cards at 3.75 rem in a 560 px wide list.
void BM_PaintScreenOfCards(benchmark::State& state) {
    app();
    const auto list = records(12);
    QImage image(560, 600, QImage::Format_ARGB32_Premultiplied);
    const int height = ui::welcome::list::connection_row_height();
    for (auto _ : state) {
        QPainter painter(&image);
        for (int i = 0; i < 12; ++i) {
            ui::welcome::list::CardInput input;
            input.record = &list[static_cast<std::size_t>(i)];
            // The first nine cards carry the numbers 1 to 9 and the last three have no hint, so
            // both layouts are painted.
            input.hint = i < 9 ? std::optional<int>(i + 1) : std::nullopt;
            input.selected = i == 0;
            ui::welcome::list::paint_card(painter, QRect(0, i * height, 560, height), input);
        }
    }
    state.SetItemsProcessed(state.iterations() * 12);
}
BENCHMARK(BM_PaintScreenOfCards);

}  // namespace
