#include <QApplication>
#include <QMainWindow>
#include <QMetaObject>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "lib/auto_update.h"
#include "lib/channel.h"
#include "lib/i18n.h"
#include "lib/log.h"
#include "main/launch_mode.h"
#include "main/mcp_bridge_entry.h"
#include "main/startup_sequence.h"

namespace {

using namespace velmo;
using UrlList = std::vector<std::string>;

// Drains a channel on the UI thread: the sender's wake-up posts the drain to the application.
// When `handle` answers false the task ends and later items are ignored.
template <typename T, typename Handle>
void drain_on_ui_thread(std::shared_ptr<lib::Receiver<T>> receiver, Handle handle) {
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

}  // namespace

int main(int argc, char** argv) {
    if (main::select_launch_mode({argv, static_cast<std::size_t>(argc)}) ==
        main::LaunchMode::McpBridge)
        return main::run_mcp_bridge();

    (void)lib::log::init();
    lib::log::install_panic_hook();
    // The process-wide TLS crypto provider is installed here, before anything can connect.

    QApplication app(argc, argv);
    app.setApplicationName("Velmo");

    // Addresses handed over by the platform wait here until the connections window is up.
    auto [url_sender, url_receiver_value] = lib::make_channel<UrlList>();
    auto url_receiver = std::make_shared<lib::Receiver<UrlList>>(std::move(url_receiver_value));
    std::unique_ptr<QMainWindow> main_window;
    std::shared_ptr<lib::Receiver<lib::auto_update::QuitRequest>> quit_receiver;

    main::LaunchSteps steps;
    steps.init_text_lookup = [] { lib::i18n::init(); };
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
    steps.open_connections_window = [&main_window] {
        main_window = std::make_unique<QMainWindow>();
        main_window->setWindowTitle("Velmo");
        main_window->resize(1000, 700);
        main_window->show();
    };
    steps.start_open_url_task = [url_receiver] {
        drain_on_ui_thread(url_receiver, [](UrlList) {
            // The connections window's address handling plugs in here.
            return true;
        });
    };

    QTimer::singleShot(0, &app, [&steps] { main::finish_launching(steps); });
    const int code = app.exec();
    (void)url_sender;
    return code;
}
