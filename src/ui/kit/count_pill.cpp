#include "ui/kit/count_pill.h"

#include "ui/kit/theme.h"

namespace velmo::ui::kit {

BoxLook count_pill_look() {
    const Theme& theme = Theme::global();
    BoxLook look;
    look.min_width_px = 18;
    look.height_px = 18;
    look.padding_x_rem = 0.375;
    look.radius_px = 9;  // half the height: semicircular ends, a circle for one digit
    look.font_rem = 0.75;
    look.background = theme.color("muted.background");
    look.text = theme.color("muted.foreground");
    return look;
}

CountPill::CountPill(std::uint64_t count, QWidget* parent)
    : ThemedLabel(QString::number(count), count_pill_look, parent), count_(count) {}

void CountPill::set_count(std::uint64_t count) {
    count_ = count;
    setText(QString::number(count));
}

CountPill* count_pill(std::uint64_t count, QWidget* parent) {
    return new CountPill(count, parent);
}

}  // namespace velmo::ui::kit
