/*
 * Reads the theme's colours at the time of the call, and gives the label the function rather than
 * a finished look, so the look can be worked out again.
 */
#include "ui/kit/key_hint.h"

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

BoxLook kbd_hint_look() {
    const Theme& theme = Theme::global();
    BoxLook look;
    look.padding_x_rem = 0.25;
    look.radius_px = 6;
    look.border_px = 1;
    look.border_color = theme.color("border");
    look.background = theme.color("muted.background");
    look.font_rem = 0.75;
    look.mono = true;
    look.text = theme.color("foreground");
    return look;
}

ThemedLabel* kbd_hint(QString label, QWidget* parent) {
    return new ThemedLabel(std::move(label), kbd_hint_look, parent);
}

}  // namespace velmo::ui::kit
