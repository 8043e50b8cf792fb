/*
 * Reduces a window's reported placement to storable bounds and keeps them per window. The changing
 * methods return whether the record now differs, which lets a caller skip a needless save.
 */
#include "window_state/window_states.h"

#include <cmath>

namespace velmo::window_state {

std::optional<SavedBounds> capture(const WindowPlacement& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.width) ||
        !std::isfinite(p.height)) {
        return std::nullopt;
    }
    bool maximized = false;
    switch (p.kind) {
        case WindowPlacement::Kind::Windowed:
            maximized = p.reports_maximized;
            break;
        case WindowPlacement::Kind::Maximized:
            maximized = true;
            break;
        case WindowPlacement::Kind::FullScreen:
            // Full screen is not remembered: even with `reports_maximized` set, the stored flag is
            // false.
            maximized = false;
            break;
    }
    return SavedBounds{p.display, p.x, p.y, p.width, p.height, maximized};
}

// The pointer leads into this record, so it must not be used after forget_workspace has erased
// that entry.
const SavedBounds* WindowStates::bounds(const WindowKey& key) const {
    if (std::holds_alternative<WelcomeWindow>(key)) return welcome ? &*welcome : nullptr;
    auto it = workspaces.find(std::get<WorkspaceWindow>(key).connection_id);
    return it == workspaces.end() ? nullptr : &it->second;
}

bool WindowStates::set_bounds(const WindowKey& key, const SavedBounds& value) {
    const SavedBounds* before = bounds(key);
    // Compared before the write, because `before` points at the very entry that is about to be
    // overwritten; afterwards an existing entry would always seem unchanged.
    const bool changed = before == nullptr || !(*before == value);
    if (std::holds_alternative<WelcomeWindow>(key)) {
        welcome = value;
    } else {
        workspaces.insert_or_assign(std::get<WorkspaceWindow>(key).connection_id, value);
    }
    return changed;
}

bool WindowStates::forget_workspace(const std::string& connection_id) {
    return workspaces.erase(connection_id) > 0;
}

}  // namespace velmo::window_state
