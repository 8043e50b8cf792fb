/*
 * Plain arithmetic along the vertical axis; without a display the desired height passes through
 * unchanged.
 */
#include "ui/connection_window/window_fit.h"

#include <algorithm>

namespace velmo::ui::connection_window {

int fitted_height(int desired, std::optional<DisplayArea> display, int window_top) {
    if (!display) return desired;
    const int top = std::max(display->top, window_top);
    // Display 0 to 800, window top 100: 688 remain, so 699 becomes 688.
    const int room = std::max(display->top + display->height - top - 12, kMinimumRoom);
    return std::min(desired, room);
}

}  // namespace velmo::ui::connection_window
