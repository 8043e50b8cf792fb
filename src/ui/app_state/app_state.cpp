/*
 * Builds the one AppState from start-up steps handed to run_startup, then keeps its registry in
 * step with what windows and the connection list report. An event filter on each watched window
 * turns a close into on_window_closed, which takes the window's connections out of the registry,
 * saves its last bounds and disconnects in the background. Session saves read the registry through
 * snapshot_session, until the quit freezes one snapshot that later saves reuse. Connect attempts
 * are numbered so that a late result cannot finish a newer attempt. The free functions at the end
 * answer from the global and fall back to empty values while there is none.
 */
#include "ui/app_state/app_state.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "lib/log.h"
#include "session_state/session_store.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/qt_task_runner.h"
#include "ui/app_state/quit_hook.h"
#include "ui/app_state/session_snapshot.h"
#include "ui/app_state/startup_order.h"
#include "ui/app_state/windows.h"
#include "ui/kit/background_task.h"
#include "ui/kit/theme.h"
#include "ui/window_memory/bounds_tracker.h"

namespace velmo::ui::app_state {

namespace {

// Set by the install_state step of init and cleared by uninstall_for_tests. The start-up steps
// after install_state dereference it without a check.
AppState* g_state = nullptr;

// The id lives on the widget itself, so a window can be recognised as one of the registry's
// without a lookup table.
constexpr const char* kWindowIdProperty = "velmo_window_id";

// No key stands for the connections window; a key is the id of the connection a host window opened
// for.
window_state::WindowKey window_key(const std::optional<std::string>& key) {
    if (!key) return window_state::WelcomeWindow{};
    return window_state::WorkspaceWindow{*key};
}

// "known_hosts" in the ".ssh" folder of the profile; empty without the base folders.
std::filesystem::path known_hosts_path(const std::optional<platform::KnownFolders>& folders) {
    if (!folders) return {};
    return folders->profile / ".ssh" / "known_hosts";
}

// Closes the host window's connections through the should-close check; other windows close.
class WindowWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Runs ahead of the window's own handling of the close, so the window is still whole when the
    // bookkeeping reads its id and bounds. Without an installed state the close goes through
    // unasked.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        auto* state = AppState::global();
        if (!state) return false;
        if (!windows::confirm_close_window(window)) {
            // Both steps are needed: the ignored event tells Qt to keep the window open, and
            // returning true stops the event from reaching the window, which could accept it
            // again.
            event->ignore();
            return true;
        }
        state->on_window_closed(window);
        return false;
    }
};

}  // namespace

AppState* AppState::global() {
    return g_state;
}

// The steps capture locals of this call by reference, so they must run before it returns. The
// order matters too: the connection manager has to be built before install_state moves the
// services away, and the steps after that work on the global. On a second call the services passed
// in are dropped.
AppState& AppState::init(AppServices services) {
    if (g_state) return *g_state;
    const auto folders = services.known_folders ? services.known_folders() : std::nullopt;
    // A path set by the caller wins. Without the base folders the path stays empty.
    if (services.manager.known_hosts_path.empty())
        services.manager.known_hosts_path = known_hosts_path(folders);

    std::shared_ptr<storage::ConnectionManager> manager;
    std::filesystem::path connection_path;
    StartupSteps steps;
    // The spelled-out return type makes this a reference to the lambda's own copy, valid as long
    // as steps holds the function; a deduced type would return a temporary.
    steps.known_folders = [folders]() -> const std::optional<platform::KnownFolders>& {
        return folders;
    };
    steps.build_connection_manager = [&](const std::filesystem::path& path) {
        connection_path = path;
        manager = std::make_shared<storage::ConnectionManager>(path, services.manager);
    };
    // The location carries no fallback reason yet; the outcome of the start-up replaces it below.
    steps.install_state = [&](const std::optional<std::filesystem::path>& query_store) {
        g_state = new AppState(std::move(services), manager,
                               storage::ConnectionFileLocation{connection_path, std::nullopt},
                               query_store);
    };
    steps.write_records = [](StoredRecords records) {
        g_state->saving_->install(std::move(records));
    };
    steps.load_theme_files = [] {
        if (g_state->services_.load_theme_files) g_state->services_.load_theme_files();
    };
    steps.apply_preferences = [](const Preferences&) { g_state->apply_preferences(); };
    steps.apply_mcp_settings = [](const McpPreferences& mcp) {
        if (g_state->services_.apply_mcp_settings) g_state->services_.apply_mcp_settings(mcp);
    };
    steps.register_quit_handler = [] {
        // Without an application object there is no quit to hook, so the step does nothing.
        if (auto* app = QCoreApplication::instance()) {
            new QuitHook(
                app, [] { g_state->on_app_quit(); }, g_state, [] { g_state->on_quit_refused(); });
        }
    };
    const StartupOutcome outcome = run_startup(steps);
    g_state->connection_file_ = outcome.connection_file;
    return *g_state;
}

// The order is windows, background jobs, posted results, state: each of the first three may still
// reach the state, so it goes last. Only windows carrying the id property are deleted, which
// leaves unrelated top-level widgets alone.
void AppState::uninstall_for_tests() {
    if (!g_state) return;
    // Guarded: deleting a window also deletes the popups it owns, which are in the same list.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) windows.append(window);
    for (const auto& window : windows) {
        if (window && window->property(kWindowIdProperty).isValid()) delete window.data();
    }
    // Background jobs and their posted results may still point into the state.
    kit::wait_for_background_jobs();
    // Results that finished jobs posted to this thread are delivered now, while the state they
    // refer to still exists.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    delete g_state;
    g_state = nullptr;
}

AppState::AppState(AppServices services, std::shared_ptr<storage::ConnectionManager> manager,
                   storage::ConnectionFileLocation connection_file,
                   std::optional<std::filesystem::path> query_store)
    : services_(std::move(services)),
      runner_(services_.runner ? services_.runner : std::make_shared<QtTaskRunner>()),
      manager_(std::move(manager)),
      connection_file_(std::move(connection_file)),
      query_store_(std::move(query_store)) {
    connection_list_ = std::make_unique<ConnectionList>(manager_);
    connect(connection_list_.get(), &ConnectionList::saved, this,
            &AppState::on_connection_list_saved);
    connect(connection_list_.get(), &ConnectionList::deleted, this,
            &AppState::on_connection_list_deleted);
    // The callback is asked for the session at the time of a save. After the quit it returns the
    // frozen snapshot, because the windows may already be closed and a fresh one would come out
    // empty. The runner is held by reference, which works because runner_ is declared before
    // saving_ and so outlives it.
    saving_ = std::make_unique<RecordSaving>(
        *runner_, [this] { return quit_snapshot_ ? *quit_snapshot_ : snapshot_session(); });
    // Read before any preference is applied through this state, so it is the family the program
    // started with.
    startup_font_family_ = kit::Theme::global().mono_font_family().toStdString();
    if (services_.make_preference_handlers)
        preference_handlers_ = services_.make_preference_handlers(*saving_, startup_font_family_);
}

AppState::~AppState() {
    // The connection waiting for the list to load is cut explicitly, so that its slot cannot run
    // once the state is gone.
    QObject::disconnect(pending_restore_);
}

// The handler takes over the whole change, saving included; the two paths are alternatives and
// never both run.
void AppState::update_preferences(Preferences next) {
    if (preference_handlers_.update) {
        preference_handlers_.update(std::move(next));
        return;
    }
    saving_->update_preferences(std::move(next));
}

void AppState::apply_preferences() {
    if (preference_handlers_.apply) preference_handlers_.apply();
}

std::optional<std::uint64_t> AppState::begin_connecting(const std::string& id,
                                                        WindowRef destination) {
    // One attempt per connection: a second request gets no number and leaves the running attempt
    // and its destination as they are.
    if (connecting_.contains(id)) return std::nullopt;
    const std::uint64_t attempt = ++connect_attempt_counter_;
    connecting_.emplace(id, ConnectAttempt{std::move(destination), attempt});
    connection_list_->notify();
    emit connecting_changed();
    return attempt;
}

// The number guards against stale results. If attempt 1 was dropped and the connection started
// again as attempt 2, a late finish with 1 finds 2 stored, returns false and leaves the newer
// entry in place.
bool AppState::finish_connecting(const std::string& id, std::uint64_t attempt) {
    auto it = connecting_.find(id);
    if (it == connecting_.end() || it->second.attempt != attempt) return false;
    connecting_.erase(it);
    connection_list_->notify();
    emit connecting_changed();
    return true;
}

// Removes the entry whatever its number. The work already running is not stopped here; its later
// finish_connecting returns false instead.
bool AppState::drop_connecting(const std::string& id) {
    if (connecting_.erase(id) == 0) return false;
    connection_list_->notify();
    emit connecting_changed();
    return true;
}

// Assigns an id on first use, so even a lookup through this method tags the window. Ids start at 1
// and are not reused, which leaves 0 for a property that was never set.
std::uint64_t AppState::window_id(QWidget* window) {
    const QVariant id = window->property(kWindowIdProperty);
    if (id.isValid()) return id.toULongLong();
    const std::uint64_t next = ++window_counter_;
    window->setProperty(kWindowIdProperty, QVariant::fromValue<qulonglong>(next));
    return next;
}

void AppState::attach_bounds_tracker(QWidget* window, const std::optional<std::string>& key) {
    drop_bounds_tracker(window);
    // The callback holds a guarded pointer: if the window is gone when bounds arrive, they are
    // still recorded under the tracker's key, only without the connections the window showed.
    auto* tracker = new window_memory::BoundsTracker(
        window, window_key(key),
        [this, window = QPointer<QWidget>(window)](const window_state::WindowKey& k,
                                                   const window_state::SavedBounds& bounds) {
            record_window_bounds(window, k, bounds);
        });
    bounds_trackers_[window_id(window)] = tracker;
}

void AppState::drop_bounds_tracker(QWidget* window) {
    auto it = bounds_trackers_.find(window_id(window));
    if (it == bounds_trackers_.end()) return;
    // The map holds guarded pointers, so a tracker deleted elsewhere reads as null here and the
    // delete does nothing.
    delete it->second.data();
    bounds_trackers_.erase(it);
}

// Each connection remembers the window it was last in, not only the one the window opened for.
void AppState::record_window_bounds(QWidget* window, const window_state::WindowKey& key,
                                    const window_state::SavedBounds& bounds) {
    // The tracker's own key comes first and may repeat. A window opened for "a" that now shows "a"
    // and "b" gives the keys a, then a and b in the map's order, all with the same bounds.
    std::vector<window_state::WindowKey> keys{key};
    for (const auto& [id, open] : open_connections_) {
        if (window && open.window == window && connection_list_->find(id))
            keys.emplace_back(window_state::WorkspaceWindow{id});
    }
    saving_->note_window_bounds(keys, bounds);
}

void AppState::remember_window_of(const std::string& connection_id, QWidget* window) {
    // A deleted connection on its way out is not remembered again.
    if (!window || !connection_list_->find(connection_id)) return;
    // When no bounds can be captured from the placement, what was saved earlier stays.
    if (auto bounds = window_state::capture(window_memory::placement_of(window)))
        saving_->note_window_bounds(window_state::WorkspaceWindow{connection_id}, *bounds);
}

void AppState::watch_window(QWidget* window) {
    static WindowWatcher* watcher = nullptr;
    // One filter serves all windows and belongs to the application object, so it does not go away
    // with any single window.
    if (!watcher) watcher = new WindowWatcher(QCoreApplication::instance());
    // Called for its side effect: the tag lets uninstall_for_tests find the window and
    // snapshot_session read its id without assigning one.
    window_id(window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(watcher);
}

// Called while the widget still exists. Pending bounds are saved first, because
// record_window_bounds needs the window's connections still in the registry to give them the
// bounds too.
void AppState::on_window_closed(QWidget* window) {
    if (auto it = bounds_trackers_.find(window_id(window)); it != bounds_trackers_.end()) {
        QPointer<window_memory::BoundsTracker> tracker = it->second;
        bounds_trackers_.erase(it);
        if (tracker) {
            // The bounds of a move less than the settling delay before the close.
            if (auto pending = tracker->take_pending())
                record_window_bounds(window, tracker->key(), *pending);
            delete tracker.data();
        }
    }
    // The connections window hosts no workspaces, so none of the registry work below applies to
    // it.
    if (welcome_window_ == window) {
        welcome_window_.clear();
        return;
    }
    // Entries whose window has already been destroyed are swept out along with this one.
    std::erase_if(connection_windows_, [&](const auto& entry) {
        return entry.second.isNull() || entry.second == window;
    });
    if (settings_window_ == window) settings_window_.clear();

    // The count before the removal tells two cases apart later. Going from 3 to 1 saves the
    // session and leaves it there; going from 1 to 0 also brings up the connections window.
    // Closing a settings window with nothing open stays at 0 and does neither.
    const std::size_t before = open_connections_.size();
    std::vector<std::string> closed;
    std::erase_if(open_connections_, [&](const auto& entry) {
        if (entry.second.window != window) return false;
        // The id is copied out before the entry that owns it is destroyed; the disconnect below
        // needs it.
        closed.push_back(entry.first);
        return true;
    });
    // The session written at the quit holds these workspaces; a later save would drop them.
    if (open_connections_.size() != before) {
        if (!quitting_) schedule_session_save();
        emit open_connections_changed();
    }
    if (!closed.empty()) {
        // The job gets its own share of the manager and its own copy of the ids, so it depends on
        // neither this call nor the state staying alive.
        runner_->run_in_background([manager = manager_, closed] {
            for (const auto& id : closed) manager->disconnect(id);
        });
    }
    if (before > 0 && open_connections_.empty() && !quitting_) {
        // Deferred to the next turn of the event loop, so that the new window opens after this
        // close has been handled. With the state as context, the call is cancelled if the state is
        // destroyed first.
        QTimer::singleShot(0, this, [] { windows::open_welcome_window(); });
    }
}

bool AppState::take_store_fallback_notice() {
    // The flag is set only when a notice is due, so asking while the regular file is in use does
    // not use it up.
    if (store_notice_shown_ || !connection_file_.is_fallback()) return false;
    store_notice_shown_ = true;
    return true;
}

// The snapshot has to be taken while the windows are still open. From then on quitting_ keeps
// on_window_closed from scheduling saves or opening the connections window, and the saving
// callback returns this snapshot.
void AppState::on_app_quit() {
    quitting_ = true;
    quit_snapshot_ = snapshot_session();
    app_state::on_app_quit(*saving_, services_.mcp);
}

// Undoes both marks of the quit, so that saves read the live registry again and do not repeat the
// frozen session.
void AppState::on_quit_refused() {
    quitting_ = false;
    quit_snapshot_.reset();
}

// Works in two passes: first each open connection is mapped to its window id and order, then the
// callback lists the workspaces of a window from its host view. Workspaces still waiting to be
// restored are passed along, so saving in the middle of a restore does not lose them.
session_state::SessionState AppState::snapshot_session() const {
    std::map<std::string, OpenConnectionPlace> places;
    std::map<WindowId, QPointer<QWidget>> hosts;
    for (const auto& [id, open] : open_connections_) {
        if (!open.window) continue;
        const WindowId window = open.window->property(kWindowIdProperty).toULongLong();
        places[id] = {window, open.order};
        // Several connections can share a window; the first one met supplies the host view for all
        // of them.
        hosts.try_emplace(window, open.host);
    }
    std::vector<UnopenedWorkspace> unopened;
    unopened.reserve(pending_restores_.size());
    for (const auto& [id, pending] : pending_restores_)
        unopened.push_back({pending.order, pending.record});
    return app_state::snapshot_session(
        places,
        [&](WindowId window) -> std::optional<std::vector<HostWorkspace>> {
            auto it = hosts.find(window);
            auto* host = it == hosts.end() ? nullptr : dynamic_cast<HostView*>(it->second.data());
            // No value means the host could not be read, which is different from an empty list, a
            // host with no workspaces.
            if (!host) return std::nullopt;
            std::vector<HostWorkspace> workspaces;
            const auto hosted = host->hosted();
            const auto active = host->active_index();
            for (std::size_t i = 0; i < hosted.size(); ++i) {
                HostWorkspace entry{hosted[i].connection_id, active && *active == i, std::nullopt};
                // A widget without the workspace interface is still listed, just without a record.
                if (auto* view = workspace_view(hosted[i].workspace.data()))
                    entry.record = view->session_record();
                workspaces.push_back(std::move(entry));
            }
            return workspaces;
        },
        unopened);
}

std::vector<session_state::WorkspaceSession> AppState::load_session() const {
    return session_state::load_session(saving_->session_store());
}

void AppState::on_connection_list_saved(const storage::StoredConnectionConfig& record) {
    // Only a connection with an open workspace has a view to tell; for others the saved list is
    // enough.
    auto it = open_connections_.find(record.id);
    if (it == open_connections_.end()) return;
    if (auto* view = workspace_view(it->second.workspace.data())) view->record_saved(record);
}

void AppState::on_connection_list_deleted(const std::string& id) {
    // If this is the window's only workspace, the window will close with it. Its tracker goes
    // first, so that the close does not write bounds for the connection just forgotten. A window
    // with other workspaces keeps its tracker.
    if (auto it = open_connections_.find(id); it != open_connections_.end()) {
        auto* host = dynamic_cast<HostView*>(it->second.host.data());
        if (it->second.window && host && host->hosted().size() == 1)
            drop_bounds_tracker(it->second.window);
    }
    saving_->forget_connection(id);
    // A deleted connection's workspace of the last session is not kept for the next one.
    pending_restores_.erase(id);
    // The registry entry stays until this close is carried out, so the lookups above still find
    // the window and its host.
    windows::close_connection_later(id);
}

// Accessors over the global.

Preferences preferences() {
    auto* state = AppState::global();
    return state ? state->preferences() : Preferences{};
}

WindowRef window_of_connection(const std::string& id) {
    auto* state = AppState::global();
    if (!state) return {};
    auto it = state->open_connections().find(id);
    return it == state->open_connections().end() ? WindowRef{} : it->second.window;
}

bool is_connecting(const std::string& id) {
    auto* state = AppState::global();
    return state && state->connecting().contains(id);
}

// The slot alone is not enough: the window may still be open but no longer show a connection, so
// it is checked against the registry.
WindowRef return_window() {
    auto* state = AppState::global();
    if (!state || !state->return_window_slot()) return {};
    WindowRef window = state->return_window_slot();
    for (const auto& [id, open] : state->open_connections()) {
        if (open.window == window) return window;
    }
    return {};
}

// The registry is asked first. The children are searched only for a window not listed there yet,
// and only direct ones, because the host view is made a child of the window itself.
HostView* host_of_window(QWidget* window) {
    auto* state = AppState::global();
    if (!state || !window) return nullptr;
    for (const auto& [id, open] : state->open_connections()) {
        if (open.window == window) return dynamic_cast<HostView*>(open.host.data());
    }
    // A host window whose workspace is still being added.
    for (auto* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* host = dynamic_cast<HostView*>(child)) return host;
    }
    return nullptr;
}

std::optional<std::uint64_t> begin_connecting(const std::string& id, WindowRef destination) {
    auto* state = AppState::global();
    return state ? state->begin_connecting(id, std::move(destination)) : std::nullopt;
}

bool finish_connecting(const std::string& id, std::uint64_t attempt) {
    auto* state = AppState::global();
    return state && state->finish_connecting(id, attempt);
}

// The map has no fixed order, so sorting keeps the result the same from call to call. Attempts
// without a destination, or whose window has closed, match no window here.
std::vector<std::string> connecting_in_window(QWidget* window) {
    std::vector<std::string> ids;
    auto* state = AppState::global();
    if (!state || !window) return ids;
    for (const auto& [id, attempt] : state->connecting()) {
        if (attempt.destination == window) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void schedule_session_save() {
    if (auto* state = AppState::global()) state->saving().schedule_session_save();
}

void remember_last_database(const std::string& connection_id, const std::string& database) {
    if (auto* state = AppState::global())
        state->saving().remember_last_database(connection_id, database);
}

std::optional<std::string> last_database(const std::string& connection_id) {
    auto* state = AppState::global();
    return state ? state->saving().last_database(connection_id) : std::nullopt;
}

// Without a notify view the text goes to the log. Without a state or a window it is dropped and
// not logged.
void notify_window(QWidget* window, kit::ToastKind kind, const QString& text) {
    auto* state = AppState::global();
    if (!state || !window) return;
    if (state->views().notify) {
        state->views().notify(window, kind, text);
        return;
    }
    lib::log::info("Notice: " + text.toStdString());
}

}  // namespace velmo::ui::app_state
