#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "storage/json_text.h"
#include "window_state/window_states.h"

namespace velmo::window_state {

// "welcome" (null when none) before "workspaces"; every SavedBounds with all six keys in the
// order "display", "x", "y", "width", "height", "maximized".
void to_json(storage::Json& out, const WindowStates& states);

// The whole file; any fault refuses it.
std::expected<WindowStates, std::string> parse_window_states(std::string_view text);

// The JSON number of a 32-bit float in its own shortest form (100.1f is 100.1, not
// 100.09999847412109).
storage::Json float_json(float value);

}  // namespace velmo::window_state
