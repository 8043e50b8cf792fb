#pragma once

// What the window registry needs of the views other areas build: the root view of a connection
// host window and the workspaces it holds. The host and workspace classes implement these beside
// QWidget, so the registry reaches them without linking their libraries.

#include <QPointer>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session_state/session_records.h"
#include "storage/connection_record.h"

namespace velmo::ui::app_state {

enum class WorkspaceKind : std::uint8_t { Sql, Redis };

// The workspace of one open connection (an SQL or MongoDB workspace, or a Redis workspace).
class WorkspaceView {
  public:
    virtual ~WorkspaceView() = default;

    // The record written to "session.json" for this workspace, or none to leave it out.
    virtual std::optional<session_state::WorkspaceSession> session_record() const = 0;
    // What closing would lose: SQL workspaces count their tabs with uncommitted work, Redis
    // workspaces the uncommitted changes of their key tabs. 0 when nothing is lost.
    virtual std::size_t pending_change_count() const { return 0; }
    // The state of the last session, handed over once right after the workspace was built.
    virtual void apply_restored_state(const session_state::WorkspaceSession& /*record*/) {}
    // The object tree drops what it loaded and reads it again from the server.
    virtual void refresh_tree() {}
    // The stored record of this connection was saved again.
    virtual void record_saved(const storage::StoredConnectionConfig& /*record*/) {}
};

// The root view of a connection host window: one workspace per open connection, one shown.
class HostView {
  public:
    struct Hosted {
        std::string connection_id;
        WorkspaceKind kind = WorkspaceKind::Sql;
        QPointer<QWidget> workspace;  // implements WorkspaceView
    };

    virtual ~HostView() = default;

    // In rail order.
    virtual std::vector<Hosted> hosted() const = 0;
    // The shown workspace's position in hosted(); none when the host holds none.
    virtual std::optional<std::size_t> active_index() const = 0;
    // Puts the workspace at `position` in rail order (the end when past it), makes it the active
    // one and gives it the focus.
    virtual void add_workspace(Hosted workspace, std::size_t position) = 0;
    // True when the host holds the connection (it becomes the active one); false changes nothing.
    virtual bool select_connection(const std::string& connection_id) = 0;
    // Removes the connection's workspace; the next one takes its place.
    virtual void remove_connection(const std::string& connection_id) = 0;
};

// The WorkspaceView of a workspace widget, or null when the widget is gone or is no workspace.
inline WorkspaceView* workspace_view(QWidget* workspace) {
    return dynamic_cast<WorkspaceView*>(workspace);
}

}  // namespace velmo::ui::app_state
