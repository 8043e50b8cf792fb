#pragma once

// Runs statements through a query tab's runner and waits for the run to end.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/qt_application.h"
#include "ui/content/query_tab/query_runner.h"
#include "ui/content/query_tab/statement_choice.h"

namespace velmo::ui::content::query_tab::testing {

inline bool run_and_wait(QueryRunner& runner, std::vector<std::string> statements,
                         int timeout_ms = 20000) {
    RunRequest request;
    request.statements = std::move(statements);
    request.keep_alive = false;
    if (!runner.start(std::move(request))) return false;
    return velmo::test::process_events_until([&] { return !runner.running(); }, timeout_ms);
}

// The editor a text with marks stands for: "[" and "]" the selection (the cursor at its end), "|"
// the cursor. `marked`: whether the text held a mark; a run without one runs the whole text.
struct MarkedText {
    EditorText editor;
    bool marked = false;
};

inline MarkedText read_marks(std::string_view text) {
    MarkedText out;
    EditorText& editor = out.editor;
    for (const char c : text) {
        const std::size_t at = editor.text.size();
        if (c == '|') {
            editor.cursor = editor.selection_start = editor.selection_end = at;
        } else if (c == '[') {
            editor.selection_start = at;
        } else if (c == ']') {
            editor.selection_end = editor.cursor = at;
        } else {
            editor.text.push_back(c);
            continue;
        }
        out.marked = true;
    }
    return out;
}

inline std::string outcome_name(const StatementResult& entry) {
    if (const auto* rows = std::get_if<RowsOutcome>(&entry.outcome))
        return "rows " + std::to_string(rows->row_count) + (rows->truncated ? " truncated" : "");
    if (const auto* affected = std::get_if<AffectedOutcome>(&entry.outcome))
        return "affected " + (affected->count ? std::to_string(*affected->count) : "unknown");
    if (const auto* failed = std::get_if<FailedOutcome>(&entry.outcome))
        return "failed: " + failed->message;
    return std::get<InterruptedOutcome>(entry.outcome).timed_out ? "timed out" : "cancelled";
}

inline std::vector<std::string> outcomes(const QueryRunner& runner) {
    std::vector<std::string> out;
    for (const auto& entry : runner.results()) out.push_back(outcome_name(entry));
    return out;
}

}  // namespace velmo::ui::content::query_tab::testing
