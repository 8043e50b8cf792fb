/*
 * Turns the flat list of saved workspaces into window groups, then removes the records whose
 * connection id is no longer stored. Both functions go through their input once from front to back
 * and move the records along, which keeps the saved order.
 */
#include "ui/app_state/session_restore.h"

#include <algorithm>
#include <map>

namespace velmo::ui::app_state {

std::vector<WindowGroup> group_by_window(std::vector<session_state::WorkspaceSession> records) {
    std::vector<WindowGroup> groups;
    std::map<std::uint32_t, std::size_t> group_of_window;
    for (auto& record : records) {
        if (!record.window) {
            groups.push_back({std::move(record)});
            continue;
        }
        // The map holds indices, not references, because groups may reallocate as it grows. Window
        // numbers 2, none, 2 give two groups: the first and third record, then the second.
        auto [it, inserted] = group_of_window.try_emplace(*record.window, groups.size());
        if (inserted) groups.emplace_back();
        groups[it->second].push_back(std::move(record));
    }
    return groups;
}

std::vector<WindowGroup> keep_stored_connections(
    std::vector<WindowGroup> groups, const std::vector<storage::StoredConnectionConfig>& stored) {
    const auto is_stored = [&](const session_state::WorkspaceSession& record) {
        return std::any_of(stored.begin(), stored.end(), [&](const auto& connection) {
            return connection.id == record.connection_id;
        });
    };
    std::vector<WindowGroup> kept;
    for (auto& group : groups) {
        std::erase_if(group, [&](const auto& record) { return !is_stored(record); });
        if (!group.empty()) kept.push_back(std::move(group));
    }
    return kept;
}

}  // namespace velmo::ui::app_state
