#pragma once

// Sizes in rem are relative to the root text size of the active theme.

#include <QFont>
#include <algorithm>
#include <cmath>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

inline double rem(double value) {
    return value * Theme::global().font_size();
}

inline int rem_px(double value) {
    return static_cast<int>(std::lround(rem(value)));
}

// Pixel widths set for the default 13 px text grow in step with a larger text, so no size
// jumps past another; a smaller text keeps them.
inline double text_scale() {
    return std::max(1.0, Theme::global().font_size() / 13.0);
}

// A width of `px` at the default text size, at the current one.
inline int scaled_px(int px) {
    return static_cast<int>(std::lround(px * text_scale()));
}

// `font` scaled by `factor`, whether it is sized in points or in pixels (a pixel-sized font has no
// point size to scale).
inline QFont scaled_font(QFont font, double factor) {
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(font.pixelSize() * factor))));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// `font` at `size` rem of the theme's root text size, whatever size it had before.
inline QFont rem_font(QFont font, double size) {
    font.setPixelSize(std::max(1, rem_px(size)));
    return font;
}

}  // namespace velmo::ui::kit
