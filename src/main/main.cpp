#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "engine_wiring/engine_openers.h"
#include "entra/endpoint_settings.h"
#include "entra/sign_in_service.h"
#include "lib/auto_update.h"
#include "lib/channel.h"
#include "lib/i18n.h"
#include "lib/log.h"
#include "main/font_warm_up.h"
#include "main/launch_mode.h"
#include "main/mcp_bridge_entry.h"
#include "main/program_services.h"
#include "main/relocation_records.h"
#include "main/startup_sequence.h"
#include "main/termination_signals.h"
#include "platform/credential_store.h"
#include "platform/desktop_color_scheme.h"
#include "platform/local_endpoint.h"
#include "ui/app_menu/app_actions.h"
#include "ui/app_menu/app_menu.h"
#include "ui/app_state/app_state.h"
#include "ui/app_state/connection_window.h"
#include "ui/app_state/windows.h"
#include "ui/appearance/application_look.h"
#include "ui/appearance/apply_theme.h"
#include "ui/appearance/theme_family.h"
#include "ui/brand/brand_assets.h"
#include "ui/connect_flow/connect_flow.h"
#include "ui/connection_host/connection_host.h"
#include "ui/connection_modal/connection_modal.h"
#include "ui/connection_status/status_bar.h"
#include "ui/connection_window/connection_window.h"
#include "ui/content/content_view.h"
#include "ui/content/details/details_panel.h"
#include "ui/content/details/structure_reader.h"
#include "ui/content/mongo_transfer_dialog/transfer_pane.h"
#include "ui/content/sql_console.h"
#include "ui/content/table_export_opener.h"
#include "ui/discard_dialog/discard_dialog.h"
#include "ui/kit/qt_texts.h"
#include "ui/kit/toast.h"
#include "ui/kit/windows.h"
#include "ui/library/library_views.h"
#include "ui/mcp_service/mcp_events.h"
#include "ui/mcp_service/mcp_service_control.h"
#include "ui/preferences_window/preferences_applier.h"
#include "ui/preferences_window/preferences_window.h"
#include "ui/query_library/query_library.h"
#include "ui/redis/key_tab/key_tab.h"
#include "ui/redis/server_views/server_views.h"
#include "ui/redis/tool_tabs/install_tool_tabs.h"
#include "ui/redis/transfer/transfer_pane.h"
#include "ui/restore_dialog/transfer_panes.h"
#include "ui/shortcuts/installation.h"
#include "ui/sidebar/sidebar_view.h"
#include "ui/theme_files/theme_files.h"
#include "ui/welcome/connection_address.h"
#include "ui/welcome/connection_list/connection_list.h"
#include "ui/welcome/welcome_view.h"
#include "ui/workspace/workspace.h"

namespace {

using namespace velmo;
using UrlList = std::vector<std::string>;

// Drains a channel on the UI thread: the sender's wake-up posts the drain to the application.
// When `handle` answers false the task ends and later items are ignored.
template <typename T, typename Handle>
void drain_on_ui_thread(const std::shared_ptr<lib::Receiver<T>>& receiver, Handle handle) {
    auto ended = std::make_shared<bool>(false);
    auto drain = [receiver, handle, ended] {
        while (!*ended) {
            auto item = receiver->try_receive();
            if (!item) return;
            if (!handle(std::move(*item))) *ended = true;
        }
    };
    receiver->set_wake([drain] {
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, drain, Qt::QueuedConnection);
    });
    // Whatever arrived before the task started is handled now.
    QMetaObject::invokeMethod(QCoreApplication::instance(), drain, Qt::QueuedConnection);
}

namespace app_state = ui::app_state;

// The AI tag of every connection's status bar: busy while an AI statement runs there, the count
// of its changes waiting, and a click that opens the approval window.
void install_ai_status() {
    ui::connection_status::set_approval_window_opener(
        [](QWidget* window) { ui::mcp_service::open_approval_window(window); });
    ui::connection_status::set_ai_activity_source([](const std::string& connection_id) {
        ui::connection_status::AiActivity activity;
        activity.busy =
            ui::mcp_service::status_model().querying_connections().contains(connection_id);
        for (const auto& proposal : ui::mcp_service::proposal_store()->list_pending())
            if (proposal.connection_id == connection_id) ++activity.pending;
        return activity;
    });
    QObject::connect(&ui::mcp_service::McpUiNotifier::global(),
                     &ui::mcp_service::McpUiNotifier::status_changed,
                     [] { ui::connection_status::notify_ai_activity_changed(); });
}

// A favourites or history file that could not be read: told once a window is up to show it.
void show_library_problem(const QString& message) {
    QTimer::singleShot(1000, [message] {
        QWidget* window = QApplication::activeWindow();
        if (!window) {
            if (auto* state = app_state::AppState::global()) window = state->welcome_window();
        }
        // It stays until closed: the user should see that a list was set aside.
        if (window) app_state::notify_window(window, ui::kit::ToastKind::Error, message);
    });
}

}  // namespace

int main(int argc, char** argv) {
    // The loader is done with the executable's relocation records: they need not stay resident.
    (void)main::drop_relocation_records();
    if (main::select_launch_mode({argv, static_cast<std::size_t>(argc)}) ==
        main::LaunchMode::McpBridge)
        main::run_mcp_bridge();

    // The desktop's colour scheme is read while the rest of the start runs; first, while the
    // process has a single thread, so that the read runs in a process of its own.
    platform::prefetch_desktop_color_scheme();
    // The system's fonts are made ready while the start builds the state and the first window.
    main::FontWarmUp fonts;
    (void)lib::log::init();
    // Early: the hook's unwinder warm-up takes the dynamic loader's lock, which a thread loading
    // a library (GIO, when the scheme is read on a thread) holds for the whole of the load.
    lib::log::install_panic_hook();
    // The theme family a start shows unless the preferences name another is parsed meanwhile.
    ui::appearance::parse_builtin_family_ahead(app_state::kDefaultThemeFamily);

    QApplication app(argc, argv);
    // Made after `app`, so the listing has ended before the application goes.
    const auto font_listing = fonts.list_families();
    app.setApplicationName("Velmo");
    main::install_termination_handlers(&app, [&app] {
        QCoreApplication::quit();
        // A window that refused to close cannot ask anyone at a logout: leave all the same.
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    });

    // Addresses handed over by the platform wait here until the connections window is up.
    auto [url_sender, url_receiver_value] = lib::make_channel<UrlList>();
    auto url_receiver = std::make_shared<lib::Receiver<UrlList>>(std::move(url_receiver_value));
    // Addresses given on the command line (how the desktop's URL handler starts the program).
    UrlList startup_urls;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.empty() && !argument.starts_with("-")) startup_urls.emplace_back(argument);
    }
    if (!startup_urls.empty()) (void)url_sender.send(std::move(startup_urls));
    QPointer<ui::preferences_window::PreferencesWindow> settings_window;
    std::shared_ptr<lib::Receiver<lib::auto_update::QuitRequest>> quit_receiver;

    main::LaunchSteps steps;
    steps.init_ui_kit = [] { ui::brand::init_assets(); };
    // Qt's own widgets look their texts up in the same locale from here on.
    steps.init_text_lookup = [] { ui::kit::install_qt_texts(); };
    steps.bind_keys.emplace_back([] { ui::shortcuts::install_startup_keymap(); });
    steps.register_action_handlers = [&settings_window] {
        ui::app_menu::AppActionHooks hooks;
        hooks.show_connections = [](QWidget* active) {
            app_state::windows::show_connections(active);
        };
        hooks.open_preferences = [&settings_window] {
            auto* window = ui::preferences_window::open_preferences_window(settings_window);
            if (auto* state = app_state::AppState::global()) state->settings_window() = window;
        };
        hooks.close_connection_in_host = [] { app_state::windows::close_connection_in_host(); };
        // Exit asks what closing each window would; the quit itself then asks nothing.
        hooks.quit = [] { app_state::windows::confirm_quit([] { QCoreApplication::quit(); }); };
        ui::app_menu::register_app_actions(std::move(hooks));
    };
    steps.build_app_state = [] {
        install_ai_status();
        ui::sidebar::install_sidebar();
        ui::restore_dialog::register_transfer_panes();
        ui::library_panel::install_library_views();
        ui::redis::key_tab::install_key_tab();
        ui::redis::transfer_dialog::register_transfer_pane();
        auto& state = app_state::AppState::init(main::app_services());
        auto& library = ui::query_library::QueryLibrary::install(state.query_store(), &state);
        QObject::connect(&library, &ui::query_library::QueryLibrary::load_problem, &state,
                         [](const QString& message) { show_library_problem(message); });
        // The look is installed once the preferences chose the theme, before the first window is
        // built: the application's style is made once and that window styled once.
        // The first window is drawn without sheets: the sheet comes when something needs it.
        ui::appearance::defer_application_sheet();
        ui::appearance::install_application_look();
    };
    steps.log_start_line = [] { lib::log::info(main::start_line()); };
    steps.start_update_check = [&quit_receiver] {
        auto [sender, receiver] = lib::make_channel<lib::auto_update::QuitRequest>();
        quit_receiver =
            std::make_shared<lib::Receiver<lib::auto_update::QuitRequest>>(std::move(receiver));
        const bool started = lib::auto_update::start(std::move(sender));
        if (!started) quit_receiver.reset();
        return started;
    };
    steps.on_update_check_started = [&app, &quit_receiver] {
        QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { lib::auto_update::cleanup(); });
        drain_on_ui_thread(quit_receiver, [](lib::auto_update::QuitRequest) {
            QCoreApplication::quit();
            return false;  // one request is enough
        });
    };
    steps.install_window_closed_rule = [&app] { app.setQuitOnLastWindowClosed(true); };
    steps.install_menus = [&quit_receiver] {
        ui::app_menu::MenuHooks hooks;
        hooks.update_check_running = [&quit_receiver] { return quit_receiver != nullptr; };
        hooks.open_welcome_window = [] { app_state::windows::open_welcome_window(); };
        hooks.open_sample_database = [](QWidget* window) {
            ui::welcome::open_sample_database_from(window);
        };
        ui::app_menu::install(hooks);
    };
    steps.open_connections_window = [&font_listing] {
        font_listing.wait_until_configured();
        app_state::windows::open_welcome_window();
    };
    steps.restore_last_session = [] { app_state::restore_last_session(); };
    steps.start_open_url_task = [url_receiver] {
        drain_on_ui_thread(url_receiver, [](const UrlList& urls) {
            for (const auto& url : urls) ui::welcome::open_connection_address(url);
            return true;
        });
    };

    QTimer::singleShot(0, &app, [&steps] { main::finish_launching(steps); });
    const int code = app.exec();
    (void)url_sender;
    return code;
}
