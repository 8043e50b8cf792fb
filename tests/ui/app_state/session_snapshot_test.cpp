#include "ui/app_state/session_snapshot.h"

#include <gtest/gtest.h>

namespace velmo::ui::app_state {
namespace {

HostWorkspace workspace(std::string id, bool current = false) {
    return {id, current, session_state::WorkspaceSession{.connection_id = id}};
}

TEST(SessionSnapshot, WindowsInOrderOfTheirEarliestConnectionWorkspacesInRailOrder) {
    // Window 10 holds the connections opened third and fourth, window 20 the one opened first.
    const std::map<std::string, OpenConnectionPlace> open = {
        {"c3", {10, 3}}, {"c4", {10, 4}}, {"c1", {20, 1}}, {"c2", {30, 2}}};
    const HostWorkspaces hosts = [](WindowId window) -> std::optional<std::vector<HostWorkspace>> {
        if (window == 10)
            return std::vector{workspace("c4"), workspace("c3", true), workspace("gone")};
        if (window == 20) {
            auto silent = workspace("c1", true);
            silent.record.reset();  // gives no record
            return std::vector{silent};
        }
        return std::nullopt;  // window 30: its view no longer exists
    };
    const auto session = snapshot_session(open, hosts);

    struct Row {
        std::string id;
        std::uint32_t window;
        bool active;
    };
    std::vector<Row> rows;
    for (const auto& w : session.workspaces)
        rows.push_back({w.connection_id, *w.window, w.window_active});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "c4");
    EXPECT_EQ(rows[0].window, 2u) << "window 20 is 0, the vanished window 30 used up 1";
    EXPECT_FALSE(rows[0].active);
    EXPECT_EQ(rows[1].id, "c3");
    EXPECT_EQ(rows[1].window, 2u);
    EXPECT_TRUE(rows[1].active);
}

}  // namespace
}  // namespace velmo::ui::app_state
