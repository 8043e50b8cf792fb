/*
 * Decides where a window opens by arithmetic alone, without touching a window. Saved bounds pass a
 * chain of checks (display still attached, finite numbers, a least size, enough of the window in
 * view), and the first that fails gives the default size centred. Bounds that pass are shrunk to
 * the display if need be and moved from display to desktop coordinates.
 */
#include "ui/app_state/window_placement.h"

#include <algorithm>
#include <cmath>

namespace velmo::ui::app_state {

namespace {

// These limits serve twice: as the least saved size accepted and as the least part that must be in
// view.
constexpr float kMinWidth = 100.0F;
constexpr float kMinHeight = 40.0F;

WindowPlacement centred(const std::vector<DisplayInfo>& displays, float width, float height) {
    WindowPlacement placement;
    placement.width = width;
    placement.height = height;
    auto primary = std::find_if(displays.begin(), displays.end(),
                                [](const DisplayInfo& d) { return d.primary; });
    // When no display is marked primary the first one is used; with no displays at all the size is
    // returned at 0, 0.
    if (primary == displays.end() && !displays.empty()) primary = displays.begin();
    if (primary == displays.end()) return placement;
    placement.width = std::min(width, primary->width);
    placement.height = std::min(height, primary->height);
    // On a display 1920 wide whose left edge is at 1920, a window 1200 wide lands at 1920 + 360 =
    // 2280.
    placement.x = primary->x + (primary->width - placement.width) / 2;
    placement.y = primary->y + (primary->height - placement.height) / 2;
    return placement;
}

}  // namespace

WindowPlacement place_window(const window_state::SavedBounds* saved,
                             const std::vector<DisplayInfo>& displays, float default_width,
                             float default_height, bool keep_default_size) {
    const auto fallback = [&] { return centred(displays, default_width, default_height); };
    if (!saved || !saved->display) return fallback();
    auto display = std::find_if(displays.begin(), displays.end(),
                                [&](const DisplayInfo& d) { return d.id == *saved->display; });
    if (display == displays.end()) return fallback();

    const float width = keep_default_size ? default_width : saved->width;
    const float height = keep_default_size ? default_height : saved->height;
    // NaN has to be caught by name: its comparisons are false, so it would slip past the size
    // limits.
    if (!std::isfinite(saved->x) || !std::isfinite(saved->y) || !std::isfinite(width) ||
        !std::isfinite(height) || width < kMinWidth || height < kMinHeight)
        return fallback();
    // Relative to the display's own corner: only its size matters.
    const float visible_width =
        std::min(saved->x + width, display->width) - std::max(saved->x, 0.0F);
    const float visible_height =
        std::min(saved->y + height, display->height) - std::max(saved->y, 0.0F);
    // On a display 1920 wide, a window 1200 wide saved at x 1850 shows 70 and is centred instead;
    // at x -1000 it shows 200 and keeps its place.
    if (visible_width < kMinWidth || visible_height < kMinHeight) return fallback();

    WindowPlacement placement;
    placement.display = display->id;
    placement.maximized = saved->maximized && !keep_default_size;
    float x = saved->x;
    float y = saved->y;
    placement.width = width;
    placement.height = height;
    // A window saved larger than its display comes back inside it, its controls on screen.
    if (width > display->width) {
        placement.width = display->width;
        // Just the axis that was too large moves to the edge; the other keeps its saved offset,
        // even partly out of view.
        x = 0;
    }
    if (height > display->height) {
        placement.height = display->height;
        y = 0;
    }
    placement.x = display->x + x;
    placement.y = display->y + y;
    return placement;
}

}  // namespace velmo::ui::app_state
