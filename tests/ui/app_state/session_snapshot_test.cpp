/*
 * Checks how snapshot_session turns open connections and the workspaces of their windows into the
 * list a session stores. The tests pass it a map from connection to window and order number, and a
 * lambda that stands in for the windows: it answers with a window's workspaces, or nullopt for a
 * window it doesn't know. The second test adds workspaces that never opened. Results are flattened
 * into rows, so order, window number and active flag are compared together.
 */
#include "ui/app_state/session_snapshot.h"

#include <gtest/gtest.h>

#include <tuple>

namespace velmo::ui::app_state {
namespace {

HostWorkspace workspace(std::string id, bool current = false) {
    // The id is used twice, as the workspace's id and as its record's connection_id, so a stored
    // row can be traced to its workspace.
    return {id, current, session_state::WorkspaceSession{.connection_id = id}};
}

TEST(SessionSnapshot, WindowsInOrderOfTheirEarliestConnectionWorkspacesInRailOrder) {
    // Window 10 holds the connections opened third and fourth, window 20 the one opened first.
    const std::map<std::string, OpenConnectionPlace> open = {
        {"c3", {10, 3}}, {"c4", {10, 4}}, {"c1", {20, 1}}, {"c2", {30, 2}}};
    const HostWorkspaces hosts = [](WindowId window) -> std::optional<std::vector<HostWorkspace>> {
        // c4 stands before c3 here although c3 has the lower order number, so the rows expected
        // below follow this list and not the map. "gone" has no entry in `open` and gets no row.
        if (window == 10)
            return std::vector{workspace("c4"), workspace("c3", true), workspace("gone")};
        if (window == 20) {
            auto silent = workspace("c1", true);
            silent.record.reset();  // gives no record
            return std::vector{silent};
        }
        return std::nullopt;  // window 30: its view no longer exists
    };
    // The lowest order numbers are 1 for window 20, 2 for window 30 and 3 for window 10, which
    // gives the sequence 20, 30, 10.
    const auto session = snapshot_session(open, hosts);

    struct Row {
        std::string id;
        std::uint32_t window;
        bool active;
    };
    std::vector<Row> rows;
    for (const auto& w : session.workspaces)
        rows.push_back({w.connection_id, *w.window, w.window_active});
    // Must stop the test on a mismatch, since rows[0] and rows[1] are read next.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "c4");
    EXPECT_EQ(rows[0].window, 2u) << "window 20 is 0, the vanished window 30 used up 1";
    EXPECT_FALSE(rows[0].active);
    EXPECT_EQ(rows[1].id, "c3");
    EXPECT_EQ(rows[1].window, 2u);
    EXPECT_TRUE(rows[1].active);
}

TEST(SessionSnapshot, WorkspacesThatDidNotReopenAreSavedAgainInTheirPlace) {
    // The last session had window 0 (a, b) and window 1 (c). Only b opened, in window 7; a and c
    // waited for a secret. d had a window of its own.
    const std::map<std::string, OpenConnectionPlace> open = {{"b", {7, 2}}};
    const HostWorkspaces hosts = [](WindowId window) -> std::optional<std::vector<HostWorkspace>> {
        if (window == 7) return std::vector{workspace("b", true)};
        return std::nullopt;
    };
    const auto unopened_record = [](std::string id, std::optional<std::uint32_t> window,
                                    bool active) {
        session_state::WorkspaceSession record{.connection_id = id, .window = window};
        record.window_active = active;
        session_state::tab::Query query;
        query.title = "Query " + id;
        query.sql = "select '" + id + "'";
        record.tabs.emplace_back(std::move(query));
        return record;
    };
    // The leading numbers share one scale with the 2 that `open` gives b. Sorted, they give a, b,
    // c, d, while the listed order would put d first.
    const std::vector<UnopenedWorkspace> unopened = {
        {4, unopened_record("d", std::nullopt, false)},
        {3, unopened_record("c", 1, true)},
        {1, unopened_record("a", 0, true)},
        {2, unopened_record("b", 0, false)},  // opened meanwhile: the open workspace is saved
    };
    const auto session = snapshot_session(open, hosts, unopened);

    std::vector<std::tuple<std::string, std::uint32_t, bool>> rows;
    for (const auto& w : session.workspaces)
        rows.emplace_back(w.connection_id, *w.window, w.window_active);
    // a and b once shared window 0, but b now sits in window 7, so they get separate numbers. b is
    // active because the open workspace says so; its unopened record says false.
    EXPECT_EQ(rows, (std::vector<std::tuple<std::string, std::uint32_t, bool>>{
                        {"a", 0, true}, {"b", 1, true}, {"c", 2, true}, {"d", 3, false}}));
    ASSERT_EQ(session.workspaces[0].tabs.size(), 1u) << "the tabs and their SQL come along";
    EXPECT_EQ(std::get<session_state::tab::Query>(session.workspaces[0].tabs[0]).sql, "select 'a'");
}

}  // namespace
}  // namespace velmo::ui::app_state
