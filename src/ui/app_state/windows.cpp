/*
 * Opens, finds and raises the top-level windows and puts workspaces into host windows. The windows
 * live in the global state, and the openers share one path: raise the recorded window if it is
 * still open, otherwise work out a placement, build the window with its root view, show it and
 * record it. open_connection shows the welcome window and starts connecting from there, while
 * open_connection_workspace puts the workspace straight into the target's host or a window of its
 * own. Raising and notices are queued on the event loop, so they happen after the calling function
 * has returned.
 */
#include "ui/app_state/windows.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "lib/log.h"
#include "ui/app_state/connection_list.h"
#include "ui/app_state/connection_window.h"
#include "ui/app_state/stand_in_views.h"
#include "ui/app_state/startup_order.h"
#include "ui/app_state/window_activation.h"
#include "ui/window_memory/bounds_tracker.h"

namespace velmo::ui::app_state::windows {

namespace {

constexpr const char* kHostWindowProperty = "velmo_host_window";

std::vector<DisplayInfo> attached_displays() {
    std::vector<DisplayInfo> displays;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        // Filled by position, so the values must follow the field order of DisplayInfo: id, x, y,
        // width, height, primary.
        displays.push_back({window_memory::display_id_of_screen(screen),
                            static_cast<float>(geometry.x()), static_cast<float>(geometry.y()),
                            static_cast<float>(geometry.width()),
                            static_cast<float>(geometry.height()), screen == primary});
    }
    return displays;
}

// A top-level window holding one root view that fills it.
QWidget* new_window(const QString& title) {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setWindowTitle(title);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The hook sees the window before its root view is added.
    if (auto* state = AppState::global(); state && state->views().prepare_window)
        state->views().prepare_window(window);
    return window;
}

// Needs a window made by new_window, as it relies on the layout set there.
void set_root_view(QWidget* window, QWidget* view) {
    view->setParent(window);
    window->layout()->addWidget(view);
}

void show_placed(QWidget* window, const WindowPlacement& placement) {
    // Set before maximising as well, so the window has a normal size to return to. The casts drop
    // fractions.
    window->setGeometry(static_cast<int>(placement.x), static_cast<int>(placement.y),
                        static_cast<int>(placement.width), static_cast<int>(placement.height));
    if (placement.maximized) {
        window->showMaximized();
    } else {
        window->show();
    }
}

// A window that was closed but not yet deleted is hidden and counts as not open; a minimised one
// is still visible to Qt and counts as open.
bool is_open(QWidget* window) {
    return window && QApplication::topLevelWidgets().contains(window) && window->isVisible();
}

// A cast across to the other base class; it gives null for a host that is not a widget.
QWidget* host_widget(HostView* host) {
    return dynamic_cast<QWidget*>(host);
}

}  // namespace

// True means the raise is queued, not done. The window is the timer's context, so the raise is
// dropped if the window is destroyed first.
bool activate_if_open(QWidget* window) {
    if (!is_open(window)) return false;
    QTimer::singleShot(0, window, [window] {
        window->raise();
        window->activateWindow();
    });
    return true;
}

void bring_forward(QWidget* window) {
    if (!window) return;
    // Clears just the minimised flag, so a window that was maximised comes back maximised.
    if (window->isMinimized())
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
}

void bring_forward_across_desktops(QWidget* window) {
    bring_forward(window);
    ask_window_manager_to_activate(window);
}

WindowPlacement window_placement(const std::optional<std::string>& key, int default_width,
                                 int default_height, bool keep_default_size) {
    // Stays null without a state or a saved record, which makes place_window centre the default
    // size.
    const window_state::SavedBounds* saved = nullptr;
    auto* state = AppState::global();
    if (state) {
        const auto& states = state->saving().window_states();
        saved = key ? states.bounds(window_state::WorkspaceWindow{*key})
                    : states.bounds(window_state::WelcomeWindow{});
    }
    return place_window(saved, attached_displays(), static_cast<float>(default_width),
                        static_cast<float>(default_height), keep_default_size);
}

void open_welcome_window() {
    auto* state = AppState::global();
    if (!state) return;
    // A recorded window that is no longer open falls through and is replaced below.
    if (state->welcome_window() && activate_if_open(state->welcome_window())) return;

    // The welcome window has a fixed size, so just its position is taken from the saved bounds.
    const auto placement = window_placement(std::nullopt, kWelcomeWidth, kWelcomeHeight, true);
    QWidget* window = new_window(QStringLiteral("Velmo"));
    QWidget* view = state->views().make_welcome_view ? state->views().make_welcome_view(window)
                                                     : new ConnectionsView(window);
    set_root_view(window, view);
    window->setFixedSize(kWelcomeWidth, kWelcomeHeight);
    state->watch_window(window);
    show_placed(window, placement);
    state->welcome_window() = window;
    state->attach_bounds_tracker(window, std::nullopt);
    if (state->take_store_fallback_notice()) {
        const auto notice = connection_store_notice(state->connection_file());
        // Queued so that the notice comes once the window is up; the text is captured by value
        // because the local is gone by then.
        QTimer::singleShot(0, window, [window, text = QString::fromStdString(notice.value_or(""))] {
            notify_window(window, kit::ToastKind::Warning, text);
        });
    }
}

void show_connections(QWidget* active_window) {
    auto* state = AppState::global();
    if (!state) return;
    // Asked for from the welcome window itself, the return window recorded earlier is kept.
    if (active_window && active_window == state->welcome_window()) {
        open_welcome_window();
        return;
    }
    // Cleared first, so a window that holds no open connection leaves no return window behind.
    state->return_window_slot().clear();
    for (const auto& [id, open] : state->open_connections()) {
        if (active_window && open.window == active_window) {
            state->return_window_slot() = active_window;
            break;
        }
    }
    open_welcome_window();
    // Asked for from another window: a window manager may map the new one behind it.
    if (active_window) activate_if_open(state->welcome_window());
}

void open_workspace_window(const std::string& connection_id) {
    auto* state = AppState::global();
    if (!state) return;
    auto& open = state->open_connections();
    if (auto it = open.find(connection_id); it != open.end()) {
        if (activate_if_open(it->second.window)) {
            // Queued after the raise, on the same window. The host may be gone when this runs; the
            // cast of a null pointer gives null and nothing is selected.
            QTimer::singleShot(0, it->second.window, [connection_id, host = it->second.host] {
                if (auto* view = dynamic_cast<HostView*>(host.data()))
                    view->select_connection(connection_id);
            });
            return;
        }
        // The entry points at a window that is no longer open; it goes before a new one is built
        // under the same id.
        open.erase(it);
    }

    const auto placement = window_placement(connection_id, kHostWidth, kHostHeight, false);
    QWidget* window = new_window(QString());
    window->setProperty(kHostWindowProperty, true);
    QWidget* host =
        state->views().make_host ? state->views().make_host(window) : new PlainHost(window);
    set_root_view(window, host);
    state->watch_window(window);
    // Must come before add_workspace_to_window, which refuses a window that is not visible yet.
    show_placed(window, placement);
    state->attach_bounds_tracker(window, connection_id);
    add_workspace_to_window(connection_id, window, host);
}

void add_workspace_to_window(const std::string& connection_id, QWidget* window, QWidget* host) {
    auto* state = AppState::global();
    if (!state) return;
    WorkspaceRequest request;
    request.connection_id = connection_id;
    request.record = state->connection_list().find(connection_id);
    // A connection without a stored record is treated as SQL.
    request.kind = request.record && (request.record->kind == storage::DbKind::Redis ||
                                      request.record->kind == storage::DbKind::Valkey)
                       ? WorkspaceKind::Redis
                       : WorkspaceKind::Sql;
    request.window = window;

    std::optional<PendingRestore> restore;
    // extract takes the entry out, so a pending restore is used for one opening at most, even when
    // the window turns out to be closed below.
    if (auto node = state->pending_restores().extract(connection_id))
        restore = std::move(node.mapped());
    const std::uint64_t order = restore ? restore->order : state->next_open_order();

    auto* host_view = dynamic_cast<HostView*>(host);
    if (!is_open(window) || !host_view) {
        lib::log::error("Failed to open workspace in window: window is closed");
        return;
    }
    QWidget* workspace = state->views().make_workspace ? state->views().make_workspace(request)
                                                       : new PlainWorkspace(request, window);
    // In the order the workspaces were opened: a restored one whose connection opened late (it
    // waited for a secret) takes its saved place, not the end.
    std::size_t position = 0;
    // Stops at the first workspace opened later. With orders 1, 2 and 5 in the host and 3 to add,
    // it passes two and stops at 5, so the position is 2. A hosted workspace without an open entry
    // is passed over.
    for (const auto& hosted : host_view->hosted()) {
        const auto open = state->open_connections().find(hosted.connection_id);
        if (open != state->open_connections().end() && open->second.order > order) break;
        ++position;
    }
    // Read before the add, after which the host is no longer empty.
    const bool joins = !host_view->hosted().empty();
    host_view->add_workspace({connection_id, request.kind, workspace}, position);
    if (restore) {
        if (auto* view = workspace_view(workspace)) view->apply_restored_state(restore->record);
    }
    state->open_connections()[connection_id] =
        OpenConnection{request.kind, workspace, window, host, order};
    // Opened on its own it comes back as this window is, also when the window never moves again.
    if (joins) state->remember_window_of(connection_id, window);
    // Sent once the entry is in the map, so listeners that look there find the new connection.
    emit state->open_connections_changed();
    schedule_session_save();
}

void open_connection_window(std::optional<storage::StoredConnectionConfig> record) {
    auto* state = AppState::global();
    if (!state) return;
    std::optional<std::string> key;
    // Taken now because the record is moved away below. A new connection keeps the empty key, so
    // there is one such window at a time.
    if (record) key = record->id;
    auto& windows = state->connection_windows();
    if (auto it = windows.find(key); it != windows.end()) {
        if (activate_if_open(it->second)) return;
        windows.erase(it);
    }
    QWidget* window = nullptr;
    if (state->views().make_connection_window) {
        window = state->views().make_connection_window(std::move(record));
        // new_window does this for the windows it makes; one from the factory needs it here.
        if (state->views().prepare_window) state->views().prepare_window(window);
    } else {
        // The title has to be read before the next line moves the record into the frame.
        window = new_window(connection_window_title(record ? &*record : nullptr));
        set_root_view(window, new ConnectionDialogFrame(std::move(record)));
    }
    // Only the first size: the window fits itself to its content once it shows.
    const auto placement = place_window(nullptr, attached_displays(), kConnectionWindowWidth,
                                        kConnectionWindowHeight, true);
    state->watch_window(window);
    show_placed(window, placement);
    windows[key] = window;
}

void open_connection(const std::string& connection_id, WindowRef target) {
    auto* state = AppState::global();
    if (!state) return;
    // A connection that already has a window is shown there, without connecting again.
    if (window_of_connection(connection_id)) {
        open_workspace_window(connection_id);
        return;
    }
    open_welcome_window();
    if (state->welcome_window())
        connect_by_id(connection_id, std::move(target), state->welcome_window());
}

void open_connection_workspace(const std::string& connection_id, const WindowRef& target) {
    if (window_of_connection(connection_id)) {
        open_workspace_window(connection_id);
        return;
    }
    // An empty target, or one that has no host, leads to a window of its own below.
    if (HostView* host = target ? host_of_window(target) : nullptr) {
        add_workspace_to_window(connection_id, target, host_widget(host));
        activate_if_open(target);
        return;
    }
    open_workspace_window(connection_id);
}

// Closes the welcome window when it was the origin and no other connection is still being opened.
void close_welcome_if_idle(QWidget* origin) {
    auto* state = AppState::global();
    if (!state || !origin || origin != state->welcome_window() || !state->connecting().empty())
        return;
    // A dialog in view may still await an answer and would vanish with its parent; hidden ones do
    // not hold the window open.
    for (const QDialog* dialog : origin->findChildren<QDialog*>())
        if (dialog->isVisible()) return;
    origin->close();
}

}  // namespace velmo::ui::app_state::windows
