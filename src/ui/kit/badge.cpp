#include "ui/kit/badge.h"

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

BoxLook badge_look() {
    BoxLook look;
    look.padding_x_rem = 0.25;
    look.radius_px = 6;
    // A lighter patch of the primary surface it sits on, whatever the theme's text on it.
    look.background = with_opacity(QColor(Qt::white), 0.2);
    look.font_rem = 0.75;
    look.mono = true;
    look.text = Theme::global().color("primary.foreground");
    return look;
}

ThemedLabel* badge(QString label, QWidget* parent) {
    return new ThemedLabel(std::move(label), badge_look, parent);
}

}  // namespace velmo::ui::kit
