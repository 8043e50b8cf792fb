/*
 * Works out what a host window shows in its frame: a new title, the ids being opened into it and
 * whether the rail is visible. host_frame gathers these from the application state and leaves the
 * decisions to host_title and rail_visible.
 */
#include "ui/app_state/host_frame.h"

#include <algorithm>

#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_list.h"

namespace velmo::ui::app_state {

std::optional<std::string> host_title(const std::optional<std::string>& active_connection_id,
                                      const std::vector<storage::StoredConnectionConfig>& records,
                                      const std::optional<std::string>& last_title) {
    if (!active_connection_id) return std::nullopt;
    auto record = std::find_if(records.begin(), records.end(),
                               [&](const auto& r) { return r.id == *active_connection_id; });
    // An unset last title equals no name, so the first call for a known connection returns its
    // name, even an empty one.
    if (record == records.end() || record->name == last_title) return std::nullopt;
    return record->name;
}

bool rail_visible(std::size_t workspace_count, std::size_t connecting_count) {
    // One workspace alone hides the rail; one workspace with one connection being opened shows it.
    return workspace_count >= 2 || connecting_count > 0;
}

HostFrame host_frame(QWidget* window, const std::optional<std::string>& active_connection_id,
                     std::size_t workspace_count, const std::optional<std::string>& last_title) {
    HostFrame frame;
    auto* state = AppState::global();
    if (!state) {
        frame.rail_visible = rail_visible(workspace_count, 0);
        return frame;
    }
    frame.title = host_title(active_connection_id, state->connection_list().records(), last_title);
    frame.connecting = connecting_in_window(window);
    frame.rail_visible = rail_visible(workspace_count, frame.connecting.size());
    return frame;
}

}  // namespace velmo::ui::app_state
