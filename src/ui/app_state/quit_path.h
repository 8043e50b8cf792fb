#pragma once

// What the application does when it quits: the session and unsaved preferences are written at
// once instead of waiting for their delayed saves, then the MCP service is stopped so that AI
// tools waiting for an approval get an answer. Failures are logged by the saves; quitting goes on.

#include <functional>

#include "ui/app_state/record_saving.h"

namespace velmo::ui::app_state {

struct McpServiceControl {
    std::function<bool()> is_running;
    std::function<void()> stop;
};

void on_app_quit(RecordSaving& saving, const McpServiceControl& mcp);

}  // namespace velmo::ui::app_state
