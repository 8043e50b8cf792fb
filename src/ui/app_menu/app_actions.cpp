/*
 * Supplies the handlers that run when no widget on the focus path takes an application-level
 * action. register_app_actions() ties each action either to a hook from AppActionHooks or to code
 * here that acts on the active window, opens something on the desktop or calls a Qt slot of the
 * focused widget. The handlers look up the window, the focus and the log location when they run,
 * not when they are registered, so registration can come before the first window.
 */
#include "ui/app_menu/app_actions.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <expected>

#include "lib/auto_update.h"
#include "lib/build_info.h"
#include "lib/issue_report.h"
#include "lib/log.h"
#include "platform/desktop_open.h"
#include "ui/actions/action.h"
#include "ui/actions/catalogue.h"
#include "ui/app_menu/text_input_commands.h"
#include "ui/kit/background_task.h"
#include "ui/kit/text.h"
#include "ui/kit/toast.h"

namespace velmo::ui::app_menu {
namespace {

namespace a = velmo::ui::actions;

// Adapts a function without arguments to the handler type; the action and its payload are dropped,
// which suits unit actions.
void on(std::string_view name, std::function<void()> run) {
    a::on_app_action(std::string(name), [run = std::move(run)](const a::Action&) { run(); });
}

// Runs a standard editing slot ("copy", "undo") of the focused widget when it has one: the text
// fields of the kit are Qt's editors.
void edit_focused(const char* slot) {
    QObject* target = QApplication::focusWidget();
    if (!target) return;
    // A direct child with the object name kEditCommandsHelper may stand in for the focused widget,
    // but only when it has the slot itself: for "copy" the lookup is for "copy()", and an index of
    // -1 leaves the focused widget as the target.
    auto* helper = target->findChild<QObject*>(
        QString::fromUtf8(kEditCommandsHelper.data(), qsizetype(kEditCommandsHelper.size())),
        Qt::FindDirectChildrenOnly);
    if (helper && helper->metaObject()->indexOfMethod(QByteArray(slot) + "()") >= 0)
        target = helper;
    QMetaObject::invokeMethod(target, slot, Qt::DirectConnection);
}

}  // namespace

QWidget* notice_window() {
    if (auto* active = QApplication::activeWindow()) return active;
    // Without a window manager no window may be active: the first one shown serves.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->isWindow() && !(window->windowFlags() & Qt::Popup))
            return window;
    return nullptr;
}

void show_logs(QWidget* window, const std::optional<std::filesystem::path>& log_folder) {
    const auto target = log_reveal_target(log_folder);
    if (!target || !log_folder) return;
    // The window may close while the background task runs; the QPointer then turns null and the
    // notice is dropped, though the warning is still logged. The task itself captures only a copy
    // of the path, not the widget.
    QPointer<QWidget> origin(window);
    auto* app = QCoreApplication::instance();
    kit::run_in_background(
        app,
        [target = *target] {
            return platform::reveal_path_checked(target, std::chrono::seconds(5));
        },
        [origin, folder = *log_folder](std::expected<void, std::string> opened) {
            if (opened) return;
            lib::log::warn("Show Logs: {}", opened.error());
            if (!origin) return;
            kit::push_notification(origin,
                                   kit::make_notification(kit::ToastKind::Warning,
                                                          kit::tr("app_window.show_logs_no_opener",
                                                                  {{"path", folder.string()}})));
        });
}

std::optional<std::filesystem::path> log_reveal_target(
    const std::optional<std::filesystem::path>& log_folder) {
    if (!log_folder) return std::nullopt;
    auto file = *log_folder / "velmo.log";
    std::error_code error;
    // With an error code, exists() reports a failure as false instead of throwing, so a file that
    // cannot be examined leads to the folder.
    if (std::filesystem::exists(file, error)) return file;
    return log_folder;
}

std::string issue_report_address(const std::optional<std::string>& log_path) {
    return lib::issue_report::url(lib::kProgramVersion, lib::issue_report::os_description(),
                                  lib::issue_report::arch(), log_path);
}

void register_app_actions(AppActionHooks hooks) {
    if (hooks.show_connections)
        on(a::app::ShowConnections,
           [show = std::move(hooks.show_connections)] { show(QApplication::activeWindow()); });
    if (hooks.open_preferences) on(a::app::ShowPreferences, std::move(hooks.open_preferences));
    if (hooks.close_connection_in_host)
        on(a::app::CloseConnection, std::move(hooks.close_connection_in_host));
    // The desktop has no notion of hiding an application or the other ones.
    on(a::app::HideApp, [] {});
    // The empty handlers still count as having run, so dispatch() returns true for these actions.
    on(a::app::HideOtherApps, [] {});
    on(a::app::ShowAllApps, [] {});
    on(
        a::app::Quit, hooks.quit ? hooks.quit : [] { QCoreApplication::quit(); });
    on(a::app_window::MinimizeWindow, [] {
        if (auto* window = QApplication::activeWindow()) window->showMinimized();
    });
    on(a::app_window::ShowLogs, [] { show_logs(notice_window(), lib::log::log_dir()); });
    on(a::app_window::ReportIssue, [] {
        (void)platform::open_url(issue_report_address(lib::issue_report::current_log_path()));
    });
    on(
        a::app_window::CheckForUpdates, hooks.check_for_updates ? hooks.check_for_updates : [] {
            lib::auto_update::check_with_ui();
        });
    on(a::app_window::ZoomWindow, [] {
        auto* window = QApplication::activeWindow();
        if (!window) return;
        if (window->isMaximized())
            window->showNormal();
        else
            window->showMaximized();
    });

    // A widget on the focus path with its own handler for one of these actions is served first.
    // Each closure copies its slot, as the loop variable is gone by the time the action runs.
    for (const auto& edit : kTextInputCommands)
        on(edit.action, [slot = edit.slot] { edit_focused(slot); });
}

}  // namespace velmo::ui::app_menu
