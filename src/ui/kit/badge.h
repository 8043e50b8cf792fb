#pragma once

// A small label for use on a surface in the theme's primary colour: a lighter patch of it.

#include "ui/kit/themed_label.h"

namespace velmo::ui::kit {

BoxLook badge_look();
ThemedLabel* badge(QString label, QWidget* parent = nullptr);

}  // namespace velmo::ui::kit
