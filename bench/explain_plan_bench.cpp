// Explains a UNION ALL of 1,499 SELECTs on the PostgreSQL test server (a plan of 1,500 nodes, well
// under 1 MiB of JSON). Velmo's side is this program started again: it starts the application
// offscreen with the default theme, connects (the highlight query compiling meanwhile, as the
// connect path has it), opens a query tab holding the statement, and once the tab has painted
// the statement as a user sees it (the lines on screen styled) presses Explain, running until
// the plan table shows the plan and the graph has painted it, then exits.
// What the editor parses and styles of the text off screen goes on in the background and in idle
// slices, as it does for a user.
// Its peer, a whole process too and alternated with it in the same run: psql printing the same
// EXPLAIN (FORMAT JSON) to /dev/null. Each side also runs beside it on a one-node plan (one of the
// SELECTs), so the work apart from start and connection is printed too: `ratio` is Velmo ÷ psql on
// the large plan, `one_node_ratio` on the one-node plan (mostly opening the tab). A minimal Qt
// window started and shown offscreen runs in every round as well: its time ÷ psql's (`floor_ratio`,
// `one_node_floor_ratio`) is the part of each ratio that is the GUI process itself. Apart, in this
// process: from the press of Explain until the table shows and until the graph has painted (the
// clock starts once the editor has styled the whole statement), reading the rows into a plan with
// self values, the graph's layout, and a zoom step and a selection each until repainted. Needs
// the VELMO_TEST_PG_* variables of servers.env.

#include <Qsci/qsciscintilla.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <string>

#include "db/explain/parse_plan.h"
#include "db/postgres/driver.h"
#include "offscreen_app.h"
#include "postgres_bench_table.h"
#include "read_compare.h"
#include "ui/app_state/preferences.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/content/plan_model/plan_graph_layout.h"
#include "ui/content/plan_view/plan_graph.h"
#include "ui/content/plan_view/plan_table.h"
#include "ui/content/query_tab/query_tab.h"
#include "ui/content/query_tab/result_section.h"
#include "ui/kit/theme.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/language_registry.h"

namespace {

using velmo::ui::content::query_tab::QueryTab;
namespace plan_model = velmo::ui::content::plan_model;

constexpr int kBranches = 1499;
constexpr const char* kTable = "velmo_bench_explain_plan";

std::string union_statement(int branches = kBranches) {
    std::string sql;
    for (int i = 0; i < branches; ++i) {
        if (i) sql += " UNION ALL ";
        sql += fmt::format("SELECT n FROM {} WHERE n > {}", kTable, i);
    }
    return sql;
}

// The application as Velmo starts it: the default theme's syntax colours decide how the editor
// cuts the statement's one long line into runs it measures, and the program's look (palette, font
// and style sheet) styles every widget the tab shows.
void velmo_application() {
    offscreen_application();
    velmo::ui::appearance::apply_theme(
        velmo::ui::app_state::Preferences{},
        velmo::ui::kit::Theme::global().mono_font_family().toStdString());
    velmo::ui::appearance::install_application_look();
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The editor parses a long new text on the background pool and styles it on the event loop (a
// 70 KB statement takes tens of milliseconds). For the in-process measures the clock starts once
// the parse is in and the loop has nothing left to do.
void settle(QsciScintilla* editor) {
    const auto* highlighter = editor->findChild<velmo::ui::sql_editor::EditorHighlighter*>();
    const auto parsed = [&] { return !highlighter || highlighter->background_parses() == 0; };
    auto* dispatcher = QAbstractEventDispatcher::instance();
    do {
        run_until(parsed);
        for (int idle = 0; idle < 3;)
            idle = dispatcher->processEvents(QEventLoop::AllEvents) ? 0 : idle + 1;
    } while (!parsed());
}

// Notes that a widget has painted.
class PaintSeen : public QObject {
  public:
    explicit PaintSeen(QWidget* widget) { widget->installEventFilter(this); }
    bool seen() const { return seen_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        seen_ = seen_ || event->type() == QEvent::Paint;
        return false;
    }

  private:
    bool seen_ = false;
};

struct TabTimes {
    double table_ms = 0;
    double graph_ms = 0;
};

// One explain in a new tab: the plan table filled, then the graph page painted once. `whole`:
// Explain is pressed once the whole statement is styled (else once the editor has painted it).
bool explain_in_tab(const std::shared_ptr<velmo::db::postgres::PostgresDriver>& driver,
                    const std::string& sql, TabTimes* times, bool whole = true) {
    QueryTab tab([](const std::string&) {
        return velmo::ui::content::query_tab::GuardProfile{"bench",
                                                           velmo::storage::WriteProtection::Off};
    });
    tab.resize(1400, 900);
    tab.show();
    tab.set_connection("bench", driver, bench_env("VELMO_TEST_PG_DATABASE"));
    tab.set_sql(QString::fromStdString(sql));
    if (whole) {
        settle(tab.editor());
    } else {
        // The paint runs whole within one turn of the loop: once seen, the text is on screen.
        PaintSeen painted(tab.editor()->viewport());
        if (!run_until([&] { return painted.seen(); })) return false;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto seq = tab.runner().run_seq();
    tab.explain(false);
    auto* section = tab.result_section();
    if (!run_until([&] {
            return tab.runner().run_seq() != seq && !tab.runner().running() &&
                   !section->plan_table()->rows().empty();
        }))
        return false;
    section->plan_table()->list()->repaint();
    times->table_ms = ms_since(start);
    const auto graph_start = std::chrono::steady_clock::now();
    tab.set_result_pane(velmo::ui::content::query_tab::ResultPane::Graph);
    section->plan_graph()->repaint();
    times->graph_ms = times->table_ms + ms_since(graph_start);
    return !section->plan_graph()->laid_out().nodes.empty();
}

// Velmo's side: the plan of `plan` (1,500 nodes) or `one` (one node) shown in a new tab's table
// and graph; 0 when the graph holds it.
int velmo_side(const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "plan" && args[0] != "one")) return 2;
    velmo_application();
    // As the connect path does: the tab's highlight query compiles while the server answers.
    velmo::ui::sql_editor::LanguageRegistry::global().prepare("sql");
    auto driver = velmo::db::postgres::connect(postgres_bench_settings());
    if (!driver) return 1;
    TabTimes times;
    return explain_in_tab(*driver, union_statement(args[0] == "plan" ? kBranches : 1), &times,
                          false)
               ? 0
               : 1;
}

std::string psql_explain(const std::string& sql) {
    return fmt::format("{} -X -At {} -c {} > /dev/null", velmo::bench::postgres_command("psql"),
                       velmo::bench::shell_word(fmt::format(
                           "host={} port={} user={} dbname={} sslmode=disable",
                           bench_env("VELMO_TEST_PG_HOST"), bench_env("VELMO_TEST_PG_PORT"),
                           bench_env("VELMO_TEST_PG_USER"), bench_env("VELMO_TEST_PG_DATABASE"))),
                       velmo::bench::shell_word("EXPLAIN (FORMAT JSON) " + sql));
}

void explain_plan_beside_psql(benchmark::State& state) {
    velmo_application();
    auto driver =
        postgres_bench_table(kTable, 3,
                             {fmt::format("CREATE TABLE {} (n int)", kTable),
                              fmt::format("INSERT INTO {} VALUES (1), (2), (3)", kTable)});
    if (!driver) {
        state.SkipWithError("PostgreSQL test server not reachable (source servers.env)");
        return;
    }
    const std::string sql = union_statement();
    const std::string explain_sql = "EXPLAIN (FORMAT JSON) " + sql;
    velmo::bench::compare_whole(
        state, kBranches + 1,
        {velmo::bench::side_command({"plan"}), velmo::bench::side_command({"one"})},
        {psql_explain(sql), psql_explain(union_statement(1))},
        {"PGPASSWORD=" + bench_env("VELMO_TEST_PG_PASSWORD")}, {}, velmo::bench::kRuns,
        velmo::bench::minimal_window_floor(VELMO_MINIMAL_QT_WINDOW));
    state.counters["one_node_ratio"] = state.counters["empty_ratio"];
    state.counters["one_node_floor_ratio"] = state.counters["floor_empty_ratio"];

    // What the tab reads, fetched once for the pure measures.
    auto rows = driver->execute(std::nullopt, explain_sql, 10);
    if (!rows || !rows->first_rows()) {
        state.SkipWithError("the explain failed");
        return;
    }
    TabTimes warm;
    if (!explain_in_tab(driver, sql, &warm)) {  // loads what every tab shares
        state.SkipWithError("the plan did not reach the tab");
        return;
    }

    std::vector<double> read_ms, layout_ms, table_ms, graph_ms, zoom_ms, select_ms;
    std::size_t nodes = 0;
    for (int run = 0; run < velmo::bench::kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto plan = velmo::db::explain::parse_plan(velmo::db::explain::ExplainFormat::PostgresJson,
                                                   *rows->first_rows());
        read_ms.push_back(ms_since(start));
        if (!plan) {
            state.SkipWithError(plan.error().c_str());
            return;
        }
        start = std::chrono::steady_clock::now();
        const auto laid = plan_model::layout(plan->roots, {}, plan_model::layout_metrics(16));
        layout_ms.push_back(ms_since(start));
        nodes = laid.nodes.size();

        TabTimes times;
        if (!explain_in_tab(driver, sql, &times)) {
            state.SkipWithError("the plan did not reach the tab");
            return;
        }
        table_ms.push_back(times.table_ms);
        graph_ms.push_back(times.graph_ms);

        // A zoom step and a selection on a shown graph, each until repainted.
        velmo::ui::content::plan_view::PlanGraph graph;
        plan_model::NodeMarks marks;
        velmo::ui::content::plan_view::GraphState graph_state;
        graph.resize(1400, 900);
        graph.show();
        graph.show_plan(&*plan, &marks, &graph_state, false);
        start = std::chrono::steady_clock::now();
        graph.zoom({plan_model::ZoomKind::StepAt, 200, 200, 1.25f});
        graph.repaint();
        zoom_ms.push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        graph.select(plan_model::NodePath{0, 7});
        graph.repaint();
        select_ms.push_back(ms_since(start));
    }
    using velmo::bench::median;
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["read_ms"] = median(read_ms);
    state.counters["layout_ms"] = median(layout_ms);
    state.counters["press_to_table_ms"] = median(table_ms);
    state.counters["press_to_graph_ms"] = median(graph_ms);
    state.counters["zoom_step_ms"] = median(zoom_ms);
    state.counters["select_ms"] = median(select_ms);
}

// Three rounds of five pairs: the medians are of fifteen runs of each side, on a shared machine.
BENCHMARK(explain_plan_beside_psql)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

// With --side plan (or one), one explain as Velmo's side of a run; else the benchmarks.
int main(int argc, char** argv) {
    return velmo::bench::bench_main(argc, argv, velmo_side);
}
