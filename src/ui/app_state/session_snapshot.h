#pragma once

// The list of workspaces written to "session.json": host windows in the order of their earliest
// opened connection, workspaces in rail order within each window.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"

namespace velmo::ui::app_state {

using WindowId = std::uint64_t;

// An entry of the open connections: the window that shows it and its order number.
struct OpenConnectionPlace {
    WindowId window = 0;
    std::uint64_t order = 0;
};

// What a host window's view gives for the snapshot, in rail order.
struct HostWorkspace {
    std::string connection_id;
    bool current = false;
    std::optional<session_state::WorkspaceSession> record;  // none: the workspace gives none
};

// The host's workspaces, or none when the window's view no longer exists.
using HostWorkspaces = std::function<std::optional<std::vector<HostWorkspace>>(WindowId window)>;

// A saved workspace of the last session whose connection has not opened in this run (it needed a
// secret, failed or was cancelled). It is saved again as it was read, so a restart loses nothing.
struct UnopenedWorkspace {
    std::uint64_t order = 0;  // the order number the restore gave it
    session_state::WorkspaceSession record;
};

// Unopened workspaces that shared a window number in the file share one window again; they take
// their place among the open windows by their order numbers.
session_state::SessionState snapshot_session(
    const std::map<std::string, OpenConnectionPlace>& open_connections,
    const HostWorkspaces& host_workspaces, const std::vector<UnopenedWorkspace>& unopened = {});

}  // namespace velmo::ui::app_state
