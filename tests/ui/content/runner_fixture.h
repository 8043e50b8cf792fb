#pragma once

// Runs statements through a query tab's runner and waits for the run to end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

// A long script's statements on one engine: a table of the session's own, a statement that fails
// and one that runs until it is stopped.
struct ScriptTexts {
    std::string create;  // makes table `t` (id integer) in the session
    std::string fails;
    std::string runs_long;
};

inline std::vector<std::string> inserts(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i)
        out.push_back("INSERT INTO t VALUES (" + std::to_string(i) + ")");
    return out;
}

// How many rows `t` holds, read in the runner's session; -1 when that failed.
inline long long rows_in_t(QueryRunner& runner) {
    if (!run_and_wait(runner, {"SELECT count(*) FROM t"}) || runner.results().size() != 1)
        return -1;
    const auto* rows = std::get_if<RowsOutcome>(&runner.results()[0].outcome);
    if (!rows || rows->rows.row_count() != 1) return -1;
    return std::stoll(db::driver::cell_display_text(rows->rows.cell(0, 0)));
}

// Run All of many statements: every result in the order of the statements, each told to the
// history in that order, the view told in batches rather than once per statement.
inline void expect_long_script_in_order(QueryRunner& runner) {
    constexpr int kStatements = 800;
    std::vector<std::string> statements;
    for (int i = 0; i < kStatements; ++i) statements.push_back("SELECT " + std::to_string(i));
    int told = 0;
    std::vector<std::string> history;
    auto counting = QObject::connect(&runner, &QueryRunner::results_changed, [&] { ++told; });
    auto recording = QObject::connect(&runner, &QueryRunner::statement_ran,
                                      [&](const QString& sql, bool ok, quint64) {
                                          if (ok) history.push_back(sql.toStdString());
                                      });
    ASSERT_TRUE(run_and_wait(runner, statements, 120000));
    QObject::disconnect(counting);
    QObject::disconnect(recording);
    ASSERT_EQ(runner.results().size(), statements.size());
    for (int i = 0; i < kStatements; ++i) {
        const auto& entry = runner.results()[static_cast<std::size_t>(i)];
        EXPECT_EQ(entry.sql, statements[static_cast<std::size_t>(i)]);
        const auto* rows = std::get_if<RowsOutcome>(&entry.outcome);
        ASSERT_TRUE(rows) << i << ": " << outcome_name(entry);
        ASSERT_EQ(rows->rows.row_count(), 1u);
        EXPECT_EQ(db::driver::cell_display_text(rows->rows.cell(0, 0)), std::to_string(i));
    }
    EXPECT_EQ(history, statements);
    // Told once a frame at most: many fewer times than there are statements (a machine slow
    // enough to take more than a frame per statement would tell it each time).
    EXPECT_LT(told, kStatements / 2);
}

// A failure in the middle ends the run there: its message is listed last and nothing after it
// ran.
inline void expect_failure_ends_long_script(QueryRunner& runner, const ScriptTexts& texts) {
    std::vector<std::string> statements{texts.create};
    for (auto& insert : inserts(1, 150)) statements.push_back(std::move(insert));
    statements.push_back(texts.fails);
    for (auto& insert : inserts(151, 150)) statements.push_back(std::move(insert));
    ASSERT_TRUE(run_and_wait(runner, statements, 120000));
    const auto got = outcomes(runner);
    ASSERT_EQ(got.size(), 152u);
    EXPECT_EQ(got[150], "affected 1");
    EXPECT_TRUE(got[151].starts_with("failed: ")) << got[151];
    EXPECT_EQ(runner.results()[151].sql, texts.fails);
    EXPECT_EQ(rows_in_t(runner), 150);
}

// Stop while a long statement in the middle of a script runs: it is cancelled, nothing after it
// runs, what ran before keeps its results. `under_way` says when the long statement runs; none
// where the engine shows nothing outside (it may then be stopped just before it starts).
inline void expect_stop_in_long_script(QueryRunner& runner, const ScriptTexts& texts,
                                       const std::function<bool()>& under_way) {
    std::vector<std::string> statements{texts.create};
    for (auto& insert : inserts(1, 200)) statements.push_back(std::move(insert));
    statements.push_back(texts.runs_long);
    for (auto& insert : inserts(201, 200)) statements.push_back(std::move(insert));
    RunRequest request;
    request.statements = statements;
    request.keep_alive = false;
    ASSERT_TRUE(runner.start(std::move(request)));
    ASSERT_TRUE(velmo::test::process_events_until(
        [&] { return runner.progress_index() == 201 && (!under_way || under_way()); }, 60000))
        << "the script never reached its long statement";
    const auto stopped = std::chrono::steady_clock::now();
    runner.stop();
    ASSERT_TRUE(velmo::test::process_events_until([&] { return !runner.running(); }, 30000));
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(20));
    const auto got = outcomes(runner);
    if (under_way || got.size() == 202) {
        ASSERT_EQ(got.size(), 202u);
        EXPECT_EQ(got[201], "cancelled");
        EXPECT_EQ(runner.results()[201].sql, texts.runs_long);
    } else {
        ASSERT_EQ(got.size(), 201u);
    }
    EXPECT_EQ(got[200], "affected 1");
    EXPECT_EQ(rows_in_t(runner), 200);
}

}  // namespace velmo::ui::content::query_tab::testing
