#include "ui/app_state/session_snapshot.h"

#include <algorithm>

namespace velmo::ui::app_state {

session_state::SessionState snapshot_session(
    const std::map<std::string, OpenConnectionPlace>& open_connections,
    const HostWorkspaces& host_workspaces) {
    struct Window {
        WindowId id;
        std::uint64_t first_order;
    };
    std::vector<Window> windows;
    for (const auto& [id, place] : open_connections) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const Window& w) { return w.id == place.window; });
        if (it == windows.end()) {
            windows.push_back({place.window, place.order});
        } else {
            it->first_order = std::min(it->first_order, place.order);
        }
    }
    std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.first_order < b.first_order;
    });

    session_state::SessionState session;
    for (std::uint32_t number = 0; number < windows.size(); ++number) {
        // A window whose view is gone still uses up its number.
        auto workspaces = host_workspaces(windows[number].id);
        if (!workspaces) continue;
        for (auto& workspace : *workspaces) {
            if (!open_connections.contains(workspace.connection_id) || !workspace.record) continue;
            auto record = std::move(*workspace.record);
            record.window = number;
            record.window_active = workspace.current;
            session.workspaces.push_back(std::move(record));
        }
    }
    return session;
}

}  // namespace velmo::ui::app_state
