#pragma once

// How the workspaces of the last session are grouped back into their windows before they are
// reopened. No window is needed to decide it.

#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "storage/connection_record.h"

namespace velmo::ui::app_state {

using WindowGroup = std::vector<session_state::WorkspaceSession>;

// Records with one window number form one group; a record without a number a group of its own.
// Groups in the order they were started, records in saved order.
std::vector<WindowGroup> group_by_window(std::vector<session_state::WorkspaceSession> records);

// Only the records of connections still stored; groups left empty are dropped.
std::vector<WindowGroup> keep_stored_connections(
    std::vector<WindowGroup> groups, const std::vector<storage::StoredConnectionConfig>& stored);

}  // namespace velmo::ui::app_state
