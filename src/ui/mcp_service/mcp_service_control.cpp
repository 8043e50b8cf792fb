#include "ui/mcp_service/mcp_service_control.h"

#include <QApplication>
#include <QTimer>
#include <mutex>
#include <optional>

#include "lib/i18n.h"
#include "lib/log.h"
#include "mcp/endpoint/mcp_service.h"
#include "mcp/limits/limits.h"
#include "ui/app_state/app_state.h"
#include "ui/mcp_service/mcp_events.h"

namespace velmo::ui::mcp_service {
namespace {

std::mutex& service_lock() {
    static std::mutex m;
    return m;
}
std::unique_ptr<mcp::endpoint::McpService>& service() {
    static std::unique_ptr<mcp::endpoint::McpService> s;
    return s;
}

// The start failure not shown yet: it waits for a window to show it in.
std::optional<QString>& pending_error() {
    static std::optional<QString> text;
    return text;
}

QWidget* notice_window() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    if (auto* state = app_state::AppState::global(); state && state->welcome_window())
        return state->welcome_window();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Window) return window;
    }
    return nullptr;
}

void show_pending_error() {
    QWidget* window = notice_window();
    auto& pending = pending_error();
    if (!pending || !window) return;
    const QString text = std::move(*pending);
    pending.reset();
    app_state::notify_window(window, kit::ToastKind::Error, text);
}

// Logged, told once in a window, and AI access switched off and saved, so that the next start of
// the program does not fail the same way again.
void report_start_failure(const std::string& error) {
    lib::log::error("MCP service did not start: " + error);
    pending_error() = QString::fromStdString(lib::i18n::t("mcp.start_failed", {{"err", error}}));
    if (auto* state = app_state::AppState::global()) {
        auto next = state->preferences();
        next.mcp.enabled = false;
        state->update_preferences(std::move(next));
    }
    // At start-up no window exists yet: the connections window opens in the same update.
    if (auto* app = QCoreApplication::instance())
        QTimer::singleShot(0, app, [] { show_pending_error(); });
}

}  // namespace

void apply_mcp_settings(const app_state::McpPreferences& preferences,
                        const std::function<std::shared_ptr<storage::ConnectionManager>()>& manager,
                        const std::filesystem::path& endpoint) {
    mcp::limits::apply_limits(preferences.max_rows, preferences.timeout_secs);
    std::string failure;
    {
        std::lock_guard lock(service_lock());
        if (!preferences.enabled) {
            if (service()) {
                service()->stop();
                service_stopped();
            }
            service().reset();
            return;
        }
        if (service() && service()->is_running()) return;
        auto connections = manager();
        if (!connections) return;
        service() = std::make_unique<mcp::endpoint::McpService>(
            std::move(connections), make_ui_event_sender(), proposal_store(), ui_history_sink());
        auto started = service()->start(endpoint);
        if (started) return;
        failure = started.error();
        service().reset();
    }
    // Outside the lock: switching the preference off applies these settings once more.
    report_start_failure(failure);
}

app_state::McpServiceControl service_control() {
    return {[] {
                std::lock_guard lock(service_lock());
                return service() && service()->is_running();
            },
            [] {
                std::lock_guard lock(service_lock());
                if (service()) {
                    service()->stop();
                    service_stopped();
                }
                service().reset();
            }};
}

}  // namespace velmo::ui::mcp_service
