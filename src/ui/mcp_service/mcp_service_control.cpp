#include "ui/mcp_service/mcp_service_control.h"

#include <mutex>

#include "lib/log.h"
#include "mcp/endpoint/mcp_service.h"
#include "mcp/limits/limits.h"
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

}  // namespace

void apply_mcp_settings(const app_state::McpPreferences& preferences,
                        const std::function<std::shared_ptr<storage::ConnectionManager>()>& manager,
                        const std::filesystem::path& endpoint) {
    mcp::limits::apply_limits(preferences.max_rows, preferences.timeout_secs);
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
    if (auto started = service()->start(endpoint); !started) {
        lib::log::write(lib::log::LogLevel::Warn, "MCP service did not start: " + started.error());
        service().reset();
    }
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
