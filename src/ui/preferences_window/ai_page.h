#pragma once

// The MCP page: the MCP service switch with its status line, the AI clients panel, the AI
// connections panel and the limits of AI statements; and the divided list both panels use.

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/preferences_window/settings_page.h"

namespace velmo::ui::preferences_window {

// What the status line reads of the running service.
struct McpStatus {
    bool running = false;
    std::vector<std::string> clients;  // names of the connected AI clients
    bool querying = false;             // an AI statement runs on some connection
};

// "Off"; "Running · waiting for AI tools to connect"; "Running · 2 clients connected · A, B";
// with four or more "A, B, C (4 total)"; " · querying…" appended while a statement runs.
std::string mcp_status_line(const std::optional<McpStatus>& status);

// The rows in a column with a one-pixel divider between neighbours.
QWidget* divided_list(const QString& id, const std::vector<QWidget*>& rows);

SettingsPage* make_mcp_page(PreferenceAccess access, QWidget* clients_panel,
                            QWidget* connections_panel,
                            std::function<std::optional<McpStatus>()> status);

}  // namespace velmo::ui::preferences_window
