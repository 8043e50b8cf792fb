#pragma once

// The window registry's openers: the connections window, connection host windows and connection
// windows are opened, found, activated and filled only through these. UI thread only; work that
// changes another window (activation, selection, closing a connection) runs at the end of the
// current event, and does nothing when the window has closed meanwhile.

#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "storage/connection_record.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/window_placement.h"

namespace velmo::ui::app_state::windows {

inline constexpr int kWelcomeWidth = 780;
inline constexpr int kWelcomeHeight = 540;
inline constexpr int kHostWidth = 1200;
inline constexpr int kHostHeight = 760;
inline constexpr int kConnectionWindowWidth = 600;
inline constexpr int kConnectionWindowHeight = 560;

// Activates the open connections window, or opens one.
void open_welcome_window();
// Remembers the active window as the return window when it hosts connections, then shows the
// connections window.
void show_connections(QWidget* active_window);
// Activates the connection's host window and shows it there; otherwise opens a new host window
// with the connection's workspace.
void open_workspace_window(const std::string& connection_id);
// Builds the connection's workspace in `window`, adds it to `host` and registers it.
void add_workspace_to_window(const std::string& connection_id, QWidget* window, QWidget* host);
// Activates the connection window of the record (or the new-connection window), or opens one.
void open_connection_window(std::optional<storage::StoredConnectionConfig> record);
// Activates the connection when it is open, else opens the connections window and connects.
void open_connection(const std::string& connection_id, WindowRef target);
// The connect flow's hand-off once the connection is open.
void open_connection_workspace(const std::string& connection_id, const WindowRef& target);
// Closes the connections window after an attempt that started there, once nothing is being opened
// any more, unless it is asking the user something (a secret prompt for another connection).
void close_welcome_if_idle(QWidget* origin);
// True (and an activation at the end of the current event) when the window is still open.
bool activate_if_open(QWidget* window);
// Brings the window forward at once: restored when minimised, raised and activated.
void bring_forward(QWidget* window);
// The same for what the user asked for and must answer (Exit's question): on X11 the window
// manager also goes to the window's virtual desktop. Never for the program's own doing, which
// must not move the user off the desktop they work on.
void bring_forward_across_desktops(QWidget* window);
// Placement of a new window from its saved record (none key: the connections window).
WindowPlacement window_placement(const std::optional<std::string>& key, int default_width,
                                 int default_height, bool keep_default_size);

// Closing.
// What closing the connection would lose: none, or the count and its translated unit.
struct PendingChanges {
    std::size_t count = 0;
    QString unit;
};
std::optional<PendingChanges> count_pending_changes(const std::string& connection_id);
struct CloseQuestion {
    QString title;
    QString message;
};
CloseQuestion confirm_close_connection_dialog(const std::string& connection_id, std::size_t count,
                                              const QString& unit);
// Closes at once when nothing would be lost, else asks first in the connection's window.
void confirm_close_connection(const std::string& connection_id);
// Closes the connection at the end of the current event.
void close_connection_later(const std::string& connection_id);
// Closes now: workspace out of its host (the window with it when it was the last), disconnects.
void close_connection(const std::string& connection_id);
// The should-close check of host windows: true when the window may close now.
bool confirm_close_window(QWidget* window);
// Exit: asks each workspace window in turn what closing it would ask, and runs `quit` only when
// every question was confirmed; cancelling one leaves every window and its work as it was.
void confirm_quit(std::function<void()> quit);
// The handler of the close-connection action: the active window's current connection.
void close_connection_in_host();
// The object tree of an open connection reads its objects again.
void refresh_workspace_tree(const std::string& connection_id);

}  // namespace velmo::ui::app_state::windows
