#pragma once

// The application-wide handlers of the `app` and `app_window` actions. Those that need the
// application state call its hooks; an empty hook leaves its action unhandled.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace velmo::ui::app_menu {

struct AppActionHooks {
    // The active window (or null); it becomes the window connections opened from there join.
    std::function<void(QWidget* active_window)> show_connections;
    std::function<void()> open_preferences;
    std::function<void()> close_connection_in_host;
    // Empty: QApplication::quit(), whose quit hooks then run.
    std::function<void()> quit;
    // Empty: the update check's own dialog (nothing while it is not running).
    std::function<void()> check_for_updates;
};

// Registers the twelve handlers, plus the Edit menu's text-input actions for the focused text
// field. Call once at start-up, before the application state is built.
void register_app_actions(AppActionHooks hooks);

// What "Show Logs" reveals: "velmo.log" in the log folder while it exists, else the folder;
// nothing while the log goes to standard error only.
std::optional<std::filesystem::path> log_reveal_target(
    const std::optional<std::filesystem::path>& log_folder);

// "Show Logs": reveals the log in the file manager in the background; where no file manager can
// be started, `window` (when still open) gets a notice naming the log's folder.
void show_logs(QWidget* window, const std::optional<std::filesystem::path>& log_folder);
// Where the application's notices go: the active window, else the first window shown.
QWidget* notice_window();

// The address "Report an Issue…" opens, with "(unavailable)" for a log path that is not known.
std::string issue_report_address(const std::optional<std::string>& log_path);

}  // namespace velmo::ui::app_menu
