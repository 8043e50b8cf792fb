#pragma once

// The New Connection window's height: what its content wants, held inside the room its display
// leaves below the window's top edge, never under 360.

#include <optional>

namespace velmo::ui::connection_window {

inline constexpr int kFittedWidth = 640;
inline constexpr int kPickerHeight = 699;
inline constexpr int kMinimumRoom = 360;

struct DisplayArea {
    int top = 0;     // visible top edge
    int height = 0;  // visible height
};

int fitted_height(int desired, std::optional<DisplayArea> display, int window_top);

}  // namespace velmo::ui::connection_window
