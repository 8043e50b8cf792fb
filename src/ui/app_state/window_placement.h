#pragma once

// Where a new window opens: its saved bounds when they still fit an attached display, else its
// default size centred on the primary display. No window is needed to decide it.

#include <cstdint>
#include <optional>
#include <vector>

#include "window_state/window_states.h"

namespace velmo::ui::app_state {

struct DisplayInfo {
    std::uint64_t id = 0;
    float x = 0;  // origin in the virtual desktop
    float y = 0;
    float width = 0;
    float height = 0;
    bool primary = false;
};

struct WindowPlacement {
    std::optional<std::uint64_t> display;  // none: the primary display, centred
    bool maximized = false;
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// `saved` is the remembered record of the window, if any, its position taken from its display's
// top-left corner; the result is in the virtual desktop. With `keep_default_size` only the saved
// display and position are used and the window never opens maximised.
WindowPlacement place_window(const window_state::SavedBounds* saved,
                             const std::vector<DisplayInfo>& displays, float default_width,
                             float default_height, bool keep_default_size);

}  // namespace velmo::ui::app_state
