// Highlighting a 1 MB script after a one-character edit: the incremental re-parse and the restyle
// of the changed bytes, in milliseconds (aim: under 5 ms). The peer is tree-sitter parsing the
// same script from scratch, which is what a highlighter without incremental parsing pays.
// A new tab's 95 KB one-line statement (the explain bench's): the styles of what shows (its first
// 800 bytes) from a parse of what leads up to them, against parsing and styling the whole line; and
// the whole parse in 4 ms slices, with the longest slice.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

}  // namespace
