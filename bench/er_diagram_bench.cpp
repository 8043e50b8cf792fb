// The ER diagram of 500 tables and 800 foreign keys (and of a 50-table chain): the model with its
// layout (aim: under 20 ms), one canvas frame of the 500 cards at zoom 1 (under 16 ms), their SVG
// (under 50 ms) and a PNG at the 16,384-pixel cap (under 2 s), printed as Velmo ÷ aim. And the tab
// opened on such a PostgreSQL schema until its diagram is shown: Velmo's side is this program
// started again (the application offscreen, connected, the tab opened until its canvas has
// painted the diagram, then it exits); its peer, a whole process too and alternated with it in
// the same run, is psql running the same catalogue and size statements to /dev/null. Each side
// also runs beside it on an empty schema, so the work apart from start and connection is printed
// too (aim: psql's work plus 50 ms).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "db/postgres/catalogue.h"
#include "db/postgres/table_info.h"
#include "offscreen_app.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/er/diagram/er_model.h"
#include "ui/er/svg/svg_writer.h"
#include "ui/er/tab/er_canvas.h"
#include "ui/er/tab/er_export.h"
#include "ui/er/tab/er_tab.h"

namespace {

using namespace velmo;

db::driver::RelationList schema_of(std::size_t tables, std::size_t keys, bool chain) {
    db::driver::RelationList list;
    for (std::size_t i = 0; i < tables; ++i) {
        db::driver::Relation table;
        table.name = "table_" + std::to_string(i);
        table.columns.push_back({"id", "integer", false, true, true});
        for (int c = 0; c < 6; ++c)
            table.columns.push_back({"column_" + std::to_string(c), "text", true, false, false});
        list.relations.push_back(std::move(table));
    }
    std::mt19937 random(57);
    for (std::size_t k = 0; k < keys; ++k) {
        const std::size_t from = chain ? k + 1 : random() % tables;
        const std::size_t to = chain ? k : random() % tables;
        db::driver::ForeignKeyInfo key;
        key.name = "fk_" + std::to_string(k);
        key.columns = {"column_" + std::to_string(k % 6)};
        key.referenced_schema = "public";
        key.referenced_table = list.relations[to].name;
        key.referenced_columns = {"id"};
        list.foreign_keys.emplace_back(list.relations[from].name, std::move(key));
    }
    return list;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

template <typename Work>
void measure(benchmark::State& state, double aim_ms, Work work) {
    double ms = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        ms = ms_since(start);
    }
    state.counters["ms"] = ms;
    state.counters["aim_ms"] = aim_ms;
    state.counters["ratio_vs_aim"] = ms / aim_ms;
}

void BM_ModelAndLayout500Tables(benchmark::State& state) {
    const auto relations = schema_of(500, 800, false);
    measure(state, 20, [&] {
        benchmark::DoNotOptimize(ui::er::diagram::build_model(relations, "public", {}));
    });
}
BENCHMARK(BM_ModelAndLayout500Tables)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ModelAndLayout50TableChain(benchmark::State& state) {
    const auto relations = schema_of(50, 49, true);
    measure(state, 20, [&] {
        benchmark::DoNotOptimize(ui::er::diagram::build_model(relations, "public", {}));
    });
}
BENCHMARK(BM_ModelAndLayout50TableChain)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Svg500Tables(benchmark::State& state) {
    const auto model = ui::er::diagram::build_model(schema_of(500, 800, false), "public", {});
    const auto palette = ui::er::tab::palette_from_theme();
    measure(state, 50, [&] { benchmark::DoNotOptimize(ui::er::svg::write_svg(model, palette)); });
}
BENCHMARK(BM_Svg500Tables)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_PngAtTheCap(benchmark::State& state) {
    offscreen_application();
    const auto model = ui::er::diagram::build_model(schema_of(500, 800, false), "public", {});
    const auto drawing = ui::er::svg::build_drawing(
        model, ui::er::svg::raster_palette(ui::er::tab::palette_from_theme()));
    state.counters["longest_side_px"] =
        std::min(std::max(drawing.width, drawing.height) * 2.0, 16384.0);
    measure(state, 2000, [&] { benchmark::DoNotOptimize(ui::er::tab::render_png(drawing, 2.0f)); });
}
BENCHMARK(BM_PngAtTheCap)->Iterations(2)->Unit(benchmark::kMillisecond);

// A window-sized canvas at zoom 1 over the 500 cards: the cards and lines in view are drawn, the
// others culled, as every frame does.
void BM_Frame500CardsAtZoom1(benchmark::State& state) {
    offscreen_application();
    ui::er::tab::ErTab tab(nullptr, "", "public", std::nullopt);
    tab.model() = ui::er::diagram::build_model(schema_of(500, 800, false), "public", {});
    auto* canvas = tab.canvas();
    canvas->resize(1600, 1000);
    tab.set_view(1.0f, QPointF(0, 0));
    QImage image(canvas->size(), QImage::Format_ARGB32_Premultiplied);
    canvas->render(&image);  // the first paint stores the size
    std::size_t shown = 0;
    for (std::size_t i = 0; i < tab.model().nodes.size(); ++i)
        shown += canvas->card_visible(i) ? 1 : 0;
    state.counters["cards"] = static_cast<double>(tab.model().nodes.size());
    state.counters["cards_in_view"] = static_cast<double>(shown);
    // The median frame: one frame on a loaded machine says more about the scheduler than the
    // canvas.
    std::vector<double> frames;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        canvas->render(&image);
        frames.push_back(ms_since(start));
    }
    std::sort(frames.begin(), frames.end());
    const double ms = frames[frames.size() / 2];
    state.counters["ms"] = ms;
    state.counters["aim_ms"] = 16;
    state.counters["ratio_vs_aim"] = ms / 16;
}
BENCHMARK(BM_Frame500CardsAtZoom1)->Iterations(15)->Unit(benchmark::kMillisecond);

// 500 tables of seven columns and 800 keys between them, in a schema of their own.
std::vector<std::string> bench_schema_statements() {
    std::vector<std::string> out{"DROP SCHEMA IF EXISTS er_bench CASCADE",
                                 "CREATE SCHEMA er_bench"};
    for (int i = 0; i < 500; ++i)
        out.push_back(
            fmt::format("CREATE TABLE er_bench.t{} (id int PRIMARY KEY, a int, b int, c int, d "
                        "text, e text, f text)",
                        i));
    std::mt19937 random(57);
    for (int k = 0; k < 800; ++k)
        out.push_back(fmt::format(
            "ALTER TABLE er_bench.t{} ADD CONSTRAINT fk{} FOREIGN KEY ({}) REFERENCES er_bench.t{}",
            random() % 500, k, "abc"[k % 3], random() % 500));
    out.push_back("ANALYZE");
    return out;
}

constexpr const char* kEmptySchema = "er_bench_empty";

// Velmo's side: the tab on `schema` until its diagram is painted; 0 when it shows `cards` cards.
int velmo_side(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    offscreen_application();
    auto driver = db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    ui::er::tab::ErTab tab(*driver, bench_env("VELMO_TEST_PG_DATABASE"), args[0], std::nullopt);
    tab.resize(1600, 1000);
    tab.show();
    if (!run_until([&] { return !tab.loading(); })) return 1;
    tab.canvas()->repaint();
    return std::to_string(tab.model().nodes.size()) == args[1] ? 0 : 1;
}

// psql running the statements the tab runs on `schema`.
std::string psql_on(const std::string& schema) {
    std::string statements;
    int n = 0;
    const std::string argument = fmt::format("('{}');", schema);
    for (const auto statement : db::postgres::catalog::relation_statements())
        statements +=
            fmt::format("PREPARE s{0}(text) AS {1}; EXECUTE s{0}{2}", n++, statement, argument);
    statements += fmt::format("PREPARE s{0}(text) AS {1}; EXECUTE s{0}{2}", n,
                              db::postgres::catalog::table_sizes_statement(), argument);
    return fmt::format("{} -X -At {} -c {} > /dev/null", velmo::bench::postgres_command("psql"),
                       velmo::bench::shell_word(fmt::format(
                           "host={} port={} user={} dbname={} sslmode=disable",
                           bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                           bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
                       velmo::bench::shell_word(statements));
}

void BM_OpenTab500PostgresTablesBesidePsql(benchmark::State& state) {
    auto driver = postgres_bench_table("er_bench.t499", 0, bench_schema_statements());
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    (void)driver->execute(std::nullopt, fmt::format("CREATE SCHEMA IF NOT EXISTS {}", kEmptySchema),
                          0);
    velmo::bench::compare_whole(state, 500,
                                {velmo::bench::side_command({"er_bench", "500"}),
                                 velmo::bench::side_command({kEmptySchema, "0"})},
                                {psql_on("er_bench"), psql_on(kEmptySchema)},
                                {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")});
    state.counters["aim_work_s"] = state.counters["client_work_s"] + 0.050;
}
BENCHMARK(BM_OpenTab500PostgresTablesBesidePsql)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

// With --side SCHEMA CARDS, the tab opened as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_side);
}
