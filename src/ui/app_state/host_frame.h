#pragma once

// What a connection host window takes from the application state each time it draws its frame:
// the window title (the active connection's name), whether the connection rail shows, and the
// connections being opened into the window (placeholders in the rail).

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "storage/connection_record.h"

namespace velmo::ui::app_state {

inline constexpr float kHostInset = 12.0F;

// The title to set now, or none to leave it: the active connection's name when it is known and
// differs from the last title set.
std::optional<std::string> host_title(const std::optional<std::string>& active_connection_id,
                                      const std::vector<storage::StoredConnectionConfig>& records,
                                      const std::optional<std::string>& last_title);

// Two or more workspaces show the rail; fewer only while connections are being opened into it.
bool rail_visible(std::size_t workspace_count, std::size_t connecting_count);

struct HostFrame {
    std::optional<std::string> title;  // set when it changes
    bool rail_visible = false;
    std::vector<std::string> connecting;  // sorted ids being opened into the window
};

// The decisions for `window` over the installed state (no state: no title, rail only for two or
// more workspaces, no placeholders).
HostFrame host_frame(QWidget* window, const std::optional<std::string>& active_connection_id,
                     std::size_t workspace_count, const std::optional<std::string>& last_title);

}  // namespace velmo::ui::app_state
