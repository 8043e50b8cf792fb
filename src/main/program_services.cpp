#include "main/program_services.h"

#include <QFileDialog>
#include <memory>
#include <string>

#include "engine_wiring/engine_openers.h"
#include "entra/endpoint_settings.h"
#include "entra/sign_in_service.h"
#include "platform/credential_store.h"
#include "platform/local_endpoint.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/windows.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/connection_host/connection_host.h"
#include "ui/connection_modal/connection_modal.h"
#include "ui/content/content_view.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/details/structure_reader.h"
#include "ui/content/mongo_transfer_dialog/transfer_pane.h"
#include "ui/content/sql_console.h"
#include "ui/content/table_export_opener.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/mcp_service/mcp_service_control.h"
#include "ui/preferences_window/preferences_applier.h"
#include "ui/preferences_window/preferences_window.h"
#include "ui/redis/server_views/server_views.h"
#include "ui/redis/tool_tabs/install_tool_tabs.h"
#include "ui/shortcuts/installation.h"
#include "ui/theme_files/theme_files.h"
#include "ui/welcome/connection_list/connection_list.h"
#include "ui/welcome/welcome_view.h"
#include "ui/workspace/workspace.h"

namespace velmo::main {
namespace {

namespace app_state = ui::app_state;

// A connection window of the registry: the kind picker or, for a stored record, the dialog.
QWidget* make_connection_window(std::optional<storage::StoredConnectionConfig> record) {
    return new ui::connection_window::ConnectionWindow(std::move(record),
                                                       connection_window_services());
}

// Starts or stops the MCP service, at start-up and whenever the MCP preferences change.
void apply_mcp_settings(const app_state::McpPreferences& mcp) {
    ui::mcp_service::apply_mcp_settings(
        mcp,
        [] {
            auto* state = app_state::AppState::global();
            return state ? state->connection_manager()
                         : std::shared_ptr<storage::ConnectionManager>();
        },
        platform::endpoint_path());
}

}  // namespace

ui::preferences_window::PreferenceHooks preference_hooks() {
    auto hooks = ui::preferences_window::default_preference_hooks();
    hooks.apply_mcp_settings = apply_mcp_settings;
    hooks.rebind_shortcuts = [](const std::map<std::string, std::string>& overrides) {
        ui::shortcuts::rebind_configurable_commands(overrides);
    };
    hooks.locale_changed = [](std::string_view) {
        ui::app_menu::reinstall();
        ui::kit::announce_language_change();
        ui::kit::redraw_all_windows();
    };
    return hooks;
}

ui::connection_window::ConnectionWindowServices connection_window_services() {
    auto services = ui::connection_modal::connection_window_services();
    // One existing file, asked of the platform.
    services.choose_file = [](QWidget* window, const QString& prompt,
                              const std::function<void(std::optional<std::string>)>& done) {
        const QString path = QFileDialog::getOpenFileName(window, prompt);
        if (path.isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(path.toStdString());
    };
    services.open_welcome_window = [] { app_state::windows::open_welcome_window(); };
    services.import_in_welcome = [](const std::string& path) {
        auto* state = app_state::AppState::global();
        if (auto* list = ui::welcome::connection_list::ConnectionList::of_app())
            list->import_connections(path, state ? state->welcome_window() : nullptr);
    };
    return services;
}

app_state::AppServices app_services() {
    app_state::AppServices services;
    services.manager.credentials = platform::system_credential_store();
    // Entra ID sign-ins of SQL Server connections reach the public identity platform, unless the
    // environment names another.
    services.manager.sign_in = std::make_shared<storage::EntraTokenProvider>(
        std::make_shared<entra::EntraService>(entra::endpoints_from_environment()),
        services.manager.credentials);
    services.manager.openers =
        std::make_shared<const storage::EngineOpeners>(engine_wiring::engine_openers());
    services.make_preference_handlers = [](app_state::RecordSaving& saving,
                                           const std::string& startup_font_family) {
        auto applier = std::make_shared<ui::preferences_window::PreferencesApplier>(
            saving, preference_hooks(), startup_font_family);
        ui::appearance::set_system_follow_hooks({[] { return app_state::preferences().theme; },
                                                 [] {
                                                     if (auto* state =
                                                             app_state::AppState::global())
                                                         state->apply_preferences();
                                                 }});
        return app_state::PreferenceHandlers{[applier](app_state::Preferences next) {
                                                 applier->update_preferences(std::move(next));
                                             },
                                             [applier] { applier->apply_preferences(); }};
    };
    services.load_theme_files = [] {
        if (auto folder = ui::theme_files::themes_dir())
            ui::theme_files::load_theme_folder(*folder);
    };
    services.apply_mcp_settings = apply_mcp_settings;
    services.mcp = ui::mcp_service::service_control();
    ui::workspace::child_views().content = ui::content::make_content_view;
    ui::content::install_table_export();
    ui::content::mongo_transfer_dialog::register_transfer_pane();
    ui::redis::server_views::install_server_views();
    ui::redis::install_tool_tabs();
    ui::workspace::child_views().console = ui::content::make_sql_console;
    ui::workspace::child_views().details = ui::content::details::make_details_panel;
    ui::content::details::install_structure_reader();
    auto& views = services.views;
    views.prepare_window = [](QWidget* window) { ui::appearance::apply_window_background(window); };
    views.make_host = [](QWidget* window) { return ui::connection_host::make_host(window); };
    views.make_workspace = [](const app_state::WorkspaceRequest& request) {
        return ui::workspace::make_workspace_view(request);
    };
    views.make_connection_window = make_connection_window;
    views.make_welcome_view = [](QWidget* window) {
        return ui::welcome::make_welcome_view(window);
    };
    views.connect_in_background = [](app_state::ConnectRequest request) {
        ui::connect_flow::connect_in_background(std::move(request));
    };
    views.notify = [](QWidget* window, ui::kit::ToastKind kind, const QString& text) {
        ui::kit::push_notification(window, ui::kit::make_notification(kind, text));
    };
    views.confirm = [](QWidget* window, const QString& title, const QString& message,
                       const QString& confirm_label, std::function<void()> confirmed) {
        ui::discard_dialog::confirm_discard(
            window, title, message, confirm_label,
            [confirmed = std::move(confirmed)](QWidget*) { confirmed(); });
    };
    return services;
}

}  // namespace velmo::main
