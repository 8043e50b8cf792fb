#pragma once

// The application-wide state of the window mode: one value per process, built at start-up in a
// fixed order, installed as a global and read and changed only on the UI thread. It owns the
// preferences and the saving of the stored records, the connection manager, the shared model of
// the stored connections, the registry of open windows and open connections, the connections
// being opened and the restore of the last session. The window openers are in windows.h.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/known_folders.h"
#include "session_state/session_records.h"
#include "storage/connection_file_location.h"
#include "storage/connection_manager.h"
#include "ui/app_state/hosted_views.h"
#include "ui/app_state/quit_path.h"
#include "ui/app_state/record_saving.h"
#include "ui/app_state/task_runner.h"
#include "ui/kit/toast_kind.h"

namespace velmo::ui::window_memory {
class BoundsTracker;
}

namespace velmo::ui::app_state {

class ConnectionList;

// A window of the application, or none (a null pointer). Closed windows read as none.
using WindowRef = QPointer<QWidget>;

// Every connection that has a workspace: the workspace, the host window showing it, that window's
// host view and the order number the session save sorts windows by.
struct OpenConnection {
    WorkspaceKind kind = WorkspaceKind::Sql;
    QPointer<QWidget> workspace;  // implements WorkspaceView
    WindowRef window;
    QPointer<QWidget> host;  // implements HostView
    std::uint64_t order = 0;
};

// A connect attempt in progress: where its workspace goes and its number.
struct ConnectAttempt {
    WindowRef destination;  // none: a new host window
    std::uint64_t attempt = 0;
};

// The connections of one restored window, opened one after the other.
struct RestoreQueue {
    std::deque<std::string> ids;
    std::optional<std::string> active;  // brought to the front at the end
    WindowRef window;                   // none until the first connection has opened
    // The window as the group's members see it, also those that open after the queue moved on.
    std::shared_ptr<WindowRef> group = std::make_shared<WindowRef>();
};

// The saved state waiting for a connection's workspace to be built.
struct PendingRestore {
    std::uint64_t order = 0;
    session_state::WorkspaceSession record;
};

// What the connect flow is handed for one attempt. When it returns to the UI thread it calls
// finish_connecting, and whatever the outcome, resume_restore_queue with the id.
struct ConnectRequest {
    storage::StoredConnectionConfig record;
    std::shared_ptr<storage::ConnectionManager> manager;
    std::uint64_t attempt = 0;
    WindowRef destination;
    WindowRef origin;  // where prompts and failure notices appear
};

// A workspace to build inside a host window.
struct WorkspaceRequest {
    std::string connection_id;
    WorkspaceKind kind = WorkspaceKind::Sql;
    std::optional<storage::StoredConnectionConfig> record;  // none when the list has no such id
    QWidget* window = nullptr;
};

// The views and flows of other areas, filled by the process entry. An empty slot gets a plain
// stand-in, so the registry works before every area exists and in tests.
struct ViewFactories {
    // Called once for every window of the registry when it is created (its background).
    std::function<void(QWidget* window)> prepare_window;
    // The root view of a new host window (implements HostView), made a child of `window`.
    std::function<QWidget*(QWidget* window)> make_host;
    // The workspace of a connection (implements WorkspaceView), made a child of the window.
    std::function<QWidget*(const WorkspaceRequest& request)> make_workspace;
    // A connection window (top level) for editing the record, or for a new connection.
    std::function<QWidget*(std::optional<storage::StoredConnectionConfig> record)>
        make_connection_window;
    // The view of the connections window, made a child of `window`.
    std::function<QWidget*(QWidget* window)> make_welcome_view;
    // Opens the driver in the background and places the workspace (the connect flow).
    std::function<void(ConnectRequest request)> connect_in_background;
    // Shows a notification in a window; called only for windows still open.
    std::function<void(QWidget* window, kit::ToastKind kind, const QString& text)> notify;
    // Opens a confirmation in `window`; `confirmed` runs only when the user confirms.
    std::function<void(QWidget* window, const QString& title, const QString& message,
                       const QString& confirm_label, std::function<void()> confirmed)>
        confirm;
};

// How the preferences are applied to the running program: built once the state exists, over its
// saving logic. Without it a change is only stored and saved.
struct PreferenceHandlers {
    std::function<void(Preferences next)> update;  // normalise, store, save, apply
    std::function<void()> apply;                   // language, appearance, key bindings
};

// What start-up is given: the services of the connection manager, the pieces of other areas and
// where the folders are.
struct AppServices {
    std::function<std::optional<platform::KnownFolders>()> known_folders = [] {
        return platform::known_folders();
    };
    storage::ConnectionManagerServices manager;
    std::function<PreferenceHandlers(RecordSaving& saving, const std::string& startup_font_family)>
        make_preference_handlers;
    std::function<void()> load_theme_files;
    std::function<void(const McpPreferences&)> apply_mcp_settings;
    McpServiceControl mcp;
    ViewFactories views;
    // The task runner of the saving logic; the Qt one when none is given.
    std::shared_ptr<TaskRunner> runner;
};

class AppState : public QObject {
    Q_OBJECT

  public:
    // The installed state, or null before start-up has built it.
    static AppState* global();

    // Builds the state in the start-up order and installs it as the global. Never fails: every
    // failure is logged and replaced by a fallback. A second call returns the installed state.
    static AppState& init(AppServices services);
    // Test support: removes the installed state (its windows are closed first).
    static void uninstall_for_tests();

    ~AppState() override;

    // The connection manager, shared with views, tasks and background jobs.
    const std::shared_ptr<storage::ConnectionManager>& connection_manager() const {
        return manager_;
    }
    ConnectionList& connection_list() const { return *connection_list_; }
    // Where connections are kept this run; a fallback in the temporary folder carries its reason.
    const storage::ConnectionFileLocation& connection_file() const { return connection_file_; }
    const std::optional<std::filesystem::path>& query_store() const { return query_store_; }
    const ViewFactories& views() const { return services_.views; }
    TaskRunner& runner() const { return *runner_; }

    // Preferences: every change goes through update_preferences.
    const Preferences& preferences() const { return saving_->preferences(); }
    void update_preferences(Preferences next);
    void apply_preferences();
    RecordSaving& saving() { return *saving_; }
    const std::string& startup_font_family() const { return startup_font_family_; }

    // Registry (UI thread; see windows.h for the openers that fill it).
    std::unordered_map<std::string, OpenConnection>& open_connections() {
        return open_connections_;
    }
    const std::unordered_map<std::string, OpenConnection>& open_connections() const {
        return open_connections_;
    }
    std::map<std::optional<std::string>, WindowRef>& connection_windows() {
        return connection_windows_;
    }
    WindowRef& welcome_window() { return welcome_window_; }
    WindowRef& return_window_slot() { return return_window_; }
    WindowRef& settings_window() { return settings_window_; }
    std::unordered_map<std::string, PendingRestore>& pending_restores() {
        return pending_restores_;
    }
    std::unordered_map<std::string, RestoreQueue>& parked_restores() { return parked_restores_; }
    std::uint64_t next_open_order() { return ++open_counter_; }
    std::uint64_t open_counter() const { return open_counter_; }

    // Connections being opened.
    const std::unordered_map<std::string, ConnectAttempt>& connecting() const {
        return connecting_;
    }
    std::optional<std::uint64_t> begin_connecting(const std::string& id, WindowRef destination);
    bool finish_connecting(const std::string& id, std::uint64_t attempt);
    bool drop_connecting(const std::string& id);

    // Window ids and bounds trackers.
    std::uint64_t window_id(QWidget* window);
    // Creates the window's tracker (none key = the connections window), replacing an earlier one.
    void attach_bounds_tracker(QWidget* window, const std::optional<std::string>& key);
    void drop_bounds_tracker(QWidget* window);
    // A connection joining or leaving a host window remembers the window as it is now.
    void remember_window_of(const std::string& connection_id, QWidget* window);
    // Registers `window` so that its closing runs on_window_closed.
    void watch_window(QWidget* window);
    // The bookkeeping after a window closed (called for every watched window).
    void on_window_closed(QWidget* window);

    // The quit path: session and unsaved preferences written at once, the MCP service stopped.
    // Until the quit is refused, closing windows asks nothing and changes no saved session.
    void on_app_quit();
    void on_quit_refused();
    bool quitting() const { return quitting_; }

    // The snapshot of every open workspace, in saved order.
    session_state::SessionState snapshot_session() const;

    // The last session's workspaces, as read from "session.json".
    std::vector<session_state::WorkspaceSession> load_session() const;

    // True once: the first window then tells the user that connections are kept in a temporary
    // place. False when the data folder's file is used.
    bool take_store_fallback_notice();

    // Kept while the restore waits for the connection list to load.
    QMetaObject::Connection& pending_restore() { return pending_restore_; }

  signals:
    // The set of open connections or of connections being opened changed.
    void open_connections_changed();
    void connecting_changed();

  private:
    AppState(AppServices services, std::shared_ptr<storage::ConnectionManager> manager,
             storage::ConnectionFileLocation connection_file,
             std::optional<std::filesystem::path> query_store);
    void on_connection_list_deleted(const std::string& id);
    void on_connection_list_saved(const storage::StoredConnectionConfig& record);
    void record_window_bounds(QWidget* window, const window_state::WindowKey& key,
                              const window_state::SavedBounds& bounds);

    AppServices services_;
    std::shared_ptr<TaskRunner> runner_;
    std::shared_ptr<storage::ConnectionManager> manager_;
    storage::ConnectionFileLocation connection_file_;
    std::optional<std::filesystem::path> query_store_;
    std::unique_ptr<ConnectionList> connection_list_;
    std::unique_ptr<RecordSaving> saving_;
    PreferenceHandlers preference_handlers_;
    std::string startup_font_family_;

    std::unordered_map<std::string, OpenConnection> open_connections_;
    std::map<std::optional<std::string>, WindowRef> connection_windows_;
    std::unordered_map<std::string, ConnectAttempt> connecting_;
    std::uint64_t connect_attempt_counter_ = 0;
    std::map<std::uint64_t, QPointer<window_memory::BoundsTracker>> bounds_trackers_;
    std::unordered_map<std::string, PendingRestore> pending_restores_;
    std::unordered_map<std::string, RestoreQueue> parked_restores_;
    QMetaObject::Connection pending_restore_;
    std::uint64_t open_counter_ = 0;
    std::uint64_t window_counter_ = 0;
    WindowRef welcome_window_;
    WindowRef return_window_;
    WindowRef settings_window_;
    bool store_notice_shown_ = false;
    bool quitting_ = false;
    // What the quit saved: a delayed save that still runs writes it again, not the closed windows.
    std::optional<session_state::SessionState> quit_snapshot_;
};

// Read accessors over the installed global (all answer safely before start-up built it).
Preferences preferences();
// The host window showing the connection's workspace, or none.
WindowRef window_of_connection(const std::string& id);
bool is_connecting(const std::string& id);
// The host window the connections window was last brought up from, while it still shows a
// connection; none otherwise (a new connection then gets a window of its own).
WindowRef return_window();
// The host view of a window, or null when the window is gone or hosts no connections.
HostView* host_of_window(QWidget* window);

// The single entry point that opens a stored connection: an open one is brought forward; an idle
// one starts one attempt (a second request while it runs is dropped).
void connect_by_id(const std::string& id, WindowRef destination, WindowRef origin);
std::optional<std::uint64_t> begin_connecting(const std::string& id, WindowRef destination);
// True when this attempt is still the current one; the entry is then removed.
bool finish_connecting(const std::string& id, std::uint64_t attempt);
// Cancels the open in progress of the connection; nothing when it is not being opened.
void cancel_opening(const std::string& id);
// The ids being opened into this window, in ascending byte order.
std::vector<std::string> connecting_in_window(QWidget* window);

// Session and records.
void schedule_session_save();
void remember_last_database(const std::string& connection_id, const std::string& database);
std::optional<std::string> last_database(const std::string& connection_id);

// The restore of the last session.
void restore_last_session();
void restore_workspaces(std::vector<session_state::WorkspaceSession> records);
void run_restore_queue(RestoreQueue queue);
// Continues the queue parked under the connection; the connect flow calls it when an attempt ends.
void resume_restore_queue(const std::string& id);
// The window of the restored group a connection belongs to, when the restore went on without it
// (it waited for a secret); none when there is no such window yet. The first of the group to
// open late gives the group its window.
WindowRef restore_window_of(const std::string& id);
// The user gave up on the connection's restore (cancelled its prompt): opened later, it goes where
// any connection goes.
void forget_restore_window(const std::string& id);
// True while the restore waits for the connection (its secret is being asked for).
bool restore_waits_for(const std::string& id);

// A notification in a window that is still open.
void notify_window(QWidget* window, kit::ToastKind kind, const QString& text);

}  // namespace velmo::ui::app_state
