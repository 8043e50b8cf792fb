#pragma once

// Sizes in rem are relative to the root text size of the active theme.

#include <cmath>

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

inline double rem(double value) {
    return value * Theme::global().font_size();
}

inline int rem_px(double value) {
    return static_cast<int>(std::lround(rem(value)));
}

}  // namespace velmo::ui::kit
