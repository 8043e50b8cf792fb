#pragma once

// The application's one MCP service: started and stopped as the user's MCP preferences say.

#include <filesystem>
#include <functional>
#include <memory>

#include "ui/app_state/preferences.h"
#include "ui/app_state/quit_path.h"

namespace velmo::storage {
class ConnectionManager;
}

namespace velmo::ui::mcp_service {

// Applies the limits, then starts the service on the user's endpoint when MCP is on and stops it
// when it is off. `manager` is asked for at the moment the service starts.
void apply_mcp_settings(const app_state::McpPreferences& preferences,
                        const std::function<std::shared_ptr<storage::ConnectionManager>()>& manager,
                        const std::filesystem::path& endpoint);

// What the quit path needs: whether the service runs and how to stop it.
app_state::McpServiceControl service_control();

}  // namespace velmo::ui::mcp_service
