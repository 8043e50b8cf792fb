// Highlighting a 1 MB script after a one-character edit: the incremental re-parse and the restyle
// of the changed bytes, in milliseconds (aim: under 5 ms). The peer is tree-sitter parsing the
// same script from scratch, which is what a highlighter without incremental parsing pays.
// A new tab's 95 KB one-line statement (the explain bench's): the styles of what shows (its first
// 800 bytes) from a parse of what leads up to them, against parsing and styling the whole line; and
// the whole parse in 4 ms slices, with the longest slice.

#include <Qsci/qsciscintilla.h>
#include <benchmark/benchmark.h>
#include <tree_sitter/api.h>

#include <QApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ui/kit/theme.h"
#include "ui/sql_editor/editor_highlighter.h"
#include "ui/sql_editor/erroneous_sql.h"
#include "ui/sql_editor/highlight_session.h"
#include "ui/sql_editor/language_registry.h"

namespace {

using namespace velmo::ui::sql_editor;

std::string script() {
    std::string text;
    int i = 0;
    while (text.size() < 1'000'000) {
        text +=
            "SELECT o.id, o.total, c.\"Name\" FROM orders o JOIN customers c ON o.customer_id = "
            "c.id "
            "WHERE o.total > " +
            std::to_string(i) + " AND c.note <> 'x -- y'; -- line " + std::to_string(i) + "\n";
        ++i;
    }
    return text;
}

void BM_HighlightOneCharacterEdit(benchmark::State& state) {
    HighlightSession session(LanguageRegistry::global().find("sql"));
    const auto text = script();
    session.set_text(text);
    session.reparse();
    const std::vector<std::uint8_t> capture_styles(session.language().capture_names.size(), 1);
    std::vector<std::uint8_t> styles;
    const std::size_t at = text.find("o.total >", text.size() / 2) + 2;
    std::size_t restyled = 0;
    bool inserted = false;
    for (auto _ : state) {
        if (inserted)
            session.erase(at, 1);
        else
            session.insert(at, "x");
        inserted = !inserted;
        const auto span = session.reparse();
        styles.resize(span.end - span.start);
        session.paint(span, capture_styles, styles);
        restyled = span.end - span.start;
    }
    state.counters["restyled_bytes"] = static_cast<double>(restyled);
    state.counters["script_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_HighlightOneCharacterEdit)->Unit(benchmark::kMillisecond);

void BM_PeerFullParse(benchmark::State& state) {
    const auto text = script();
    const auto language = LanguageRegistry::global().find("sql");
    for (auto _ : state) {
        HighlightSession session(language);
        session.set_text(text);
        session.reparse();
    }
}
BENCHMARK(BM_PeerFullParse)->Unit(benchmark::kMillisecond)->Iterations(3);

std::string long_line() {
    std::string text = "SELECT n FROM velmo_bench_explain_plan WHERE n > 0";
    for (int i = 1; i < 1499; ++i)
        text += " UNION ALL SELECT n FROM velmo_bench_explain_plan WHERE n > " + std::to_string(i);
    return text;
}

void BM_LongLineShownFirst(benchmark::State& state) {
    const auto text = long_line();
    const auto language = LanguageRegistry::global().find("sql");
    const ByteSpan shown[] = {{0, 800}};
    std::vector<std::vector<std::uint8_t>> styles;
    for (auto _ : state) {
        HighlightSession session(language);
        session.set_text(text);
        const std::vector<std::uint8_t> capture_styles(session.language().capture_names.size(), 1);
        session.paint_ahead(shown, 4096, capture_styles, styles);
    }
    state.counters["line_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LongLineShownFirst)->Unit(benchmark::kMillisecond);

void BM_LongLineWhole(benchmark::State& state) {
    const auto text = long_line();
    const auto language = LanguageRegistry::global().find("sql");
    std::vector<std::uint8_t> styles(text.size());
    double longest = 0;
    for (auto _ : state) {
        HighlightSession session(language);
        session.set_text(text);
        const std::vector<std::uint8_t> capture_styles(session.language().capture_names.size(), 1);
        if (state.range(0)) {
            // As the editor runs it: one slice per turn of the event loop.
            for (bool done = false; !done;) {
                const auto start = std::chrono::steady_clock::now();
                done = session.reparse_for(4000).done;
                longest = std::max(longest, std::chrono::duration<double, std::milli>(
                                                std::chrono::steady_clock::now() - start)
                                                .count());
            }
        } else {
            session.reparse();
        }
        session.paint({0, text.size()}, capture_styles, styles);
    }
    if (state.range(0)) state.counters["longest_slice_ms"] = longest;
}
BENCHMARK(BM_LongLineWhole)->Unit(benchmark::kMillisecond)->ArgName("sliced")->Arg(0)->Arg(1);

// A key typed where a long stretch of text has syntax errors, in a shown editor: the longest single
// call the event loop makes from the key until the highlighter is done (every call is meant to
// stay near the 4 ms slice), and the time until the final styles. A well-formed statement of 20,
// 60 or 120 KB in a 1 MB script broken by the key; and a key in 128 KB of text of each kind that
// merges into one long chunk or costs the parser's error recovery dearly. The peer is tree-sitter
// parsing the same text once, straight through, as a plain program would: `settled_per_peer` is
// the median settle over its median.

class TimedApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool handled = QApplication::notify(receiver, event);
        --depth_;
        longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
        ++dispatched_;
        return handled;
    }
    double longest_ = 0;
    std::size_t dispatched_ = 0;

  private:
    int depth_ = 0;
};

TimedApplication& timed_application() {
    static int argc = 1;
    static char name[] = "velmo-bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Never destroyed, as the other view benchmarks' application.
    static auto* app = new TimedApplication(argc, argv);
    static const bool themed = [] {
        auto config = std::make_shared<velmo::ui::kit::ThemeConfig>();
        config->name = "bench";
        for (const char* token : {"keyword", "string", "comment", "function", "number", "type",
                                  "variable", "field", "operator", "punctuation", "boolean"})
            config->highlight["syntax"][token]["color"] = "#3366aa";
        velmo::ui::kit::Theme::global().set_configs(config, config);
        return true;
    }();
    (void)themed;
    return *app;
}

// Runs the event loop until the highlighter has nothing left to do, asleep while it waits for a
// parse on the background pool.
void settle(TimedApplication& app, const EditorHighlighter& highlighter) {
    for (;;) {
        app.dispatched_ = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (app.dispatched_ > 0) continue;
        if (highlighter.background_parses() == 0) return;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

std::string rows_statement(std::size_t bytes) {
    std::string text = "INSERT INTO orders (id, customer, total, note) VALUES\n";
    for (int i = 0; text.size() < bytes; ++i)
        text += "(" + std::to_string(i) + ", " + std::to_string(i % 97) + ", 12.50, 'n " +
                std::to_string(i) + "'),\n";
    text.resize(text.rfind("),\n") + 1);
    return text + ";\n";
}

struct TypedCase {
    std::string text;
    std::size_t at = 0;  // where the key goes
    std::string key;
};

TypedCase statement_in_script(std::size_t bytes) {
    auto text = script();
    const std::size_t middle = text.find('\n', text.size() / 2) + 1;
    const auto statement = rows_statement(bytes);
    text.insert(middle, statement);
    // A bracket closed twice in the statement's middle.
    const std::size_t at = text.find("),\n", middle + statement.size() / 2) + 1;
    return {std::move(text), at, ")"};
}

TypedCase erroneous_chunk(int kind, std::size_t bytes = 160'000) {
    std::string head;
    for (int i = 0; i < 2000; ++i) head += "SELECT a, 'q" + std::to_string(i) + "' FROM t;\n";
    const std::size_t from = head.size();
    auto text = velmo::test::with_erroneous_lines(
        std::move(head), velmo::test::erroneous_kinds()[static_cast<std::size_t>(kind)],
        from + bytes);
    const std::size_t at = text.find('\n', from + 65'536) + 1;
    return {std::move(text), at, "x"};
}

// The peer: tree-sitter parsing the whole text once, as a plain program would; milliseconds.
double straight_parse_ms(const std::string& text) {
    TSParser* parser = ts_parser_new();
    ts_parser_set_language(parser, LanguageRegistry::global().find("sql")->grammar);
    const auto start = std::chrono::steady_clock::now();
    TSTree* tree = ts_parser_parse_string(parser, nullptr, text.data(),
                                          static_cast<std::uint32_t>(text.size()));
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return ms;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::ranges::sort(values);
    return values[values.size() / 2];
}

void time_keys(benchmark::State& state, const TypedCase& c) {
    auto& app = timed_application();
    QsciScintilla editor;
    editor.resize(800, 600);
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor)) state.SkipWithError("the editor never showed");
    auto* highlighter = attach_highlighter(&editor, "sql");
    editor.setText(QString::fromStdString(c.text));
    editor.SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(c.at));
    settle(app, *highlighter);
    double longest = 0;
    std::vector<double> settled;
    std::vector<double> peer;
    for (auto _ : state) {
        // The key, then its delete: each an event-loop call, then the highlighter's own.
        for (const bool type : {true, false}) {
            const auto start = std::chrono::steady_clock::now();
            app.longest_ = 0;
            if (type)
                editor.SendScintilla(QsciScintillaBase::SCI_INSERTTEXT,
                                     static_cast<unsigned long>(c.at), c.key.c_str());
            else
                editor.SendScintilla(QsciScintillaBase::SCI_DELETERANGE,
                                     static_cast<unsigned long>(c.at), static_cast<long>(1));
            const auto key_ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            settle(app, *highlighter);
            longest = std::max({longest, app.longest_, key_ms});
            settled.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            // Alternated with the keys: the peer reads the text as the key left it.
            peer.push_back(straight_parse_ms(editor.text().toStdString()));
        }
    }
    state.counters["longest_call_ms"] = longest;
    state.counters["settled_ms"] = median(settled);
    state.counters["peer_parse_ms"] = median(peer);
    state.counters["settled_per_peer"] = median(peer) > 0 ? median(settled) / median(peer) : 0;
}

void BM_KeyInErroneousText(benchmark::State& state) {
    time_keys(state, state.range(0) < 4 ? erroneous_chunk(static_cast<int>(state.range(0)))
                                        : statement_in_script(state.range(0) * 1024));
}
BENCHMARK(BM_KeyInErroneousText)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("kind_or_kb")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(20)
    ->Arg(60)
    ->Arg(120)
    ->Iterations(4);

// A kind filling most of a 900 KB text: every chunk of it holds errors. The junk kinds are left
// out: the peer's single parse of that much of them aborts.
void BM_KeyInLongErroneousText(benchmark::State& state) {
    time_keys(state, erroneous_chunk(static_cast<int>(state.range(0)), 900'000));
}
BENCHMARK(BM_KeyInLongErroneousText)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("kind")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(4);

}  // namespace
