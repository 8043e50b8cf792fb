#pragma once

// Remembered window bounds: one entry for the welcome window and one for the workspace window of
// each connection, kept in "window_state.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace velmo::window_state {

struct SavedBounds {
    std::optional<std::uint64_t> display;  // the UI framework's display id; none when not found
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool maximized = false;

    // Exact comparison of the floats: a window closed without changes causes no save.
    bool operator==(const SavedBounds&) const = default;
};

// What the window reports about its placement, as the UI hands it over for capturing.
struct WindowPlacement {
    enum class Kind : std::uint8_t { Windowed, Maximized, FullScreen };
    Kind kind = Kind::Windowed;
    // The bounds, for maximised and full-screen windows the ones they return to.
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    bool reports_maximized = false;        // read only for a windowed window
    std::optional<std::uint64_t> display;  // none when the window has no display or it is unknown
};

// The bounds to remember for a placement; none when a bound is not finite, since such a number
// cannot be stored and would make the whole file unreadable at the next start.
std::optional<SavedBounds> capture(const WindowPlacement& placement);

struct WelcomeWindow {
    bool operator==(const WelcomeWindow&) const = default;
};
struct WorkspaceWindow {
    std::string connection_id;
    bool operator==(const WorkspaceWindow&) const = default;
};
using WindowKey = std::variant<WelcomeWindow, WorkspaceWindow>;

struct WindowStates {
    std::optional<SavedBounds> welcome;
    std::map<std::string, SavedBounds> workspaces;  // by connection id

    const SavedBounds* bounds(const WindowKey& key) const;
    // Replaces the entry of `key`; true when that changed anything (a new entry or other values).
    bool set_bounds(const WindowKey& key, const SavedBounds& bounds);
    // Drops the workspace entry of a removed connection; true when there was one.
    bool forget_workspace(const std::string& connection_id);

    bool operator==(const WindowStates&) const = default;
};

}  // namespace velmo::window_state
