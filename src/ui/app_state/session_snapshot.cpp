/*
 * Builds the session to save from the open connections and the saved workspaces that have not
 * opened. Both are gathered into one list of windows, each with the lowest order number among its
 * members. The list is sorted by that number, and positions in it become the new window numbers.
 * Records of open windows come from the host callback, the others straight from `unopened`.
 */
#include "ui/app_state/session_snapshot.h"

#include <algorithm>

namespace velmo::ui::app_state {

session_state::SessionState snapshot_session(
    const std::map<std::string, OpenConnectionPlace>& open_connections,
    const HostWorkspaces& host_workspaces, const std::vector<UnopenedWorkspace>& unopened) {
    // A window of the snapshot: an open host window, or the unopened workspaces of one saved
    // window (`saved` holds their indices in `unopened`).
    struct Window {
        std::optional<WindowId> id;
        std::uint64_t first_order;
        std::vector<std::size_t> saved;
    };
    std::vector<Window> windows;
    for (const auto& [id, place] : open_connections) {
        auto it = std::find_if(windows.begin(), windows.end(),
                               [&](const Window& w) { return w.id == place.window; });
        if (it == windows.end()) {
            windows.push_back({place.window, place.order, {}});
        } else {
            it->first_order = std::min(it->first_order, place.order);
        }
    }
    // From the window number in the file to an index in `windows`. These numbers are unrelated to
    // WindowId, so a saved window is not merged with an open one.
    std::map<std::uint32_t, std::size_t> saved_window;
    for (std::size_t i = 0; i < unopened.size(); ++i) {
        const auto& entry = unopened[i];
        // An open connection is represented by its host window; its old record would list it a
        // second time.
        if (open_connections.contains(entry.record.connection_id)) continue;
        std::optional<std::size_t> slot;
        if (entry.record.window) {
            if (auto it = saved_window.find(*entry.record.window); it != saved_window.end())
                slot = it->second;
        }
        if (!slot) {
            slot = windows.size();
            windows.push_back({std::nullopt, entry.order, {}});
            // A record without a number is not entered, so no later record can join its window.
            if (entry.record.window) saved_window[*entry.record.window] = *slot;
        }
        auto& window = windows[*slot];
        window.first_order = std::min(window.first_order, entry.order);
        window.saved.push_back(i);
    }
    // With an open window holding orders 5 and 2 and a saved one holding 3, the open window sorts
    // first by its 2 and gets number 0; the saved one gets 1.
    std::stable_sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        return a.first_order < b.first_order;
    });

    session_state::SessionState session;
    for (std::uint32_t number = 0; number < windows.size(); ++number) {
        const Window& window = windows[number];
        if (!window.id) {
            std::vector<std::size_t> saved = window.saved;
            std::stable_sort(saved.begin(), saved.end(), [&](std::size_t a, std::size_t b) {
                return unopened[a].order < unopened[b].order;
            });
            for (const std::size_t i : saved) {
                auto record = unopened[i].record;
                record.window = number;
                session.workspaces.push_back(std::move(record));
            }
            continue;
        }
        // A window whose view is gone still uses up its number.
        auto workspaces = host_workspaces(*window.id);
        if (!workspaces) continue;
        for (auto& workspace : *workspaces) {
            // The host may still list a workspace whose connection is no longer open; it is left
            // out.
            if (!open_connections.contains(workspace.connection_id) || !workspace.record) continue;
            auto record = std::move(*workspace.record);
            record.window = number;
            // The mark is set afresh from the view, while unopened records keep the one they were
            // read with.
            record.window_active = workspace.current;
            session.workspaces.push_back(std::move(record));
        }
    }
    return session;
}

}  // namespace velmo::ui::app_state
